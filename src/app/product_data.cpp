/*
 * Supplies the built-in product name, cut to 64 characters, and joins version numbers without a
 * separator before the build, so 1, 2, 34 gives "1.234".
 */
#include "app/product_data.h"

#include "common/product_version.h"

namespace tbr {

ProductData BuiltInProductData() {
  ProductData data;
  data.name = std::string(kProductNameBuilt).substr(0, 64);
  data.major = kProductVersionMajor;
  data.minor = kProductVersionMinor;
  data.build = kProductVersionBuild;
  return data;
}

std::string ProductVersionText(const ProductData& data) {
  return std::to_string(data.major) + "." + std::to_string(data.minor) + std::to_string(data.build);
}

}  // namespace tbr

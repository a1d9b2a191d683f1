#pragma once

#include <string>

namespace tbr {

// The product name and version numbers that the About box shows. A default-constructed
// value is what missing version data gives: an empty name and zeros.
struct ProductData {
  std::string name;  // at most 64 characters
  int major = 0;
  int minor = 0;
  int build = 0;
};

// The product data built into this program ("TBR-5400KD FW-Updater", 1, 0, 1).
ProductData BuiltInProductData();

// "1.01" style text: major, '.', minor and build digits.
std::string ProductVersionText(const ProductData& data);

}  // namespace tbr

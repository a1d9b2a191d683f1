/*
 * Checks the built-in product values and the version text made from them: 1, 0 and 1 give "1.01",
 * and a default object gives "0.00".
 */
#include "app/product_data.h"

#include <gtest/gtest.h>

namespace tbr {
namespace {

TEST(ProductData, BuiltInValues) {
  const ProductData data = BuiltInProductData();
  EXPECT_EQ(data.name, "TBR-5400KD FW-Updater");
  EXPECT_EQ(data.major, 1);
  EXPECT_EQ(data.minor, 0);
  EXPECT_EQ(data.build, 1);
  EXPECT_EQ(ProductVersionText(data), "1.01");
}

TEST(ProductData, MissingDataIsEmptyAndZero) {
  const ProductData data;
  EXPECT_EQ(data.name, "");
  EXPECT_EQ(ProductVersionText(data), "0.00");
}

}  // namespace
}  // namespace tbr

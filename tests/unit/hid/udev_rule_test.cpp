#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/device_ids.h"

namespace tbr {
namespace {

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// The rule is generated from the same cache variables as the code's device IDs; both
// product IDs must get seat access, and nothing may open the node to everyone.
TEST(UdevRule, GrantsSeatAccessToBothModesOnly) {
  std::ifstream file(TBR_UDEV_RULE_PATH);
  ASSERT_TRUE(file) << TBR_UDEV_RULE_PATH;
  std::stringstream text;
  text << file.rdbuf();
  const std::string rule = text.str();
  for (std::uint16_t productId : {kProductIdNormal, kProductIdUpdate}) {
    const std::string line = "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"" + Hex4(kUsbVendorId) +
                             "\", ATTRS{idProduct}==\"" + Hex4(productId) +
                             "\", TAG+=\"uaccess\"\n";
    EXPECT_NE(rule.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(rule.find("MODE"), std::string::npos);
  EXPECT_EQ(rule.find("GROUP"), std::string::npos);
}

}  // namespace
}  // namespace tbr

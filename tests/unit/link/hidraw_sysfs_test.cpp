/*
 * Checks that the HID_ID line of a uevent text parses into bus, vendor and product, and that
 * malformed text yields no value.
 */
#include "link/hidraw_sysfs.h"

#include <gtest/gtest.h>

namespace tbr {
namespace {

TEST(HidrawSysfs, HidIdFromUevent) {
  const auto id = ParseHidIdFromUevent(
      "DRIVER=hid-generic\nHID_ID=0003:00001209:0000ABCD\nHID_NAME=x\nMODALIAS=hid:b0003\n");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->bus, 0x0003);
  EXPECT_EQ(id->vendorId, 0x1209);
  EXPECT_EQ(id->productId, 0xABCD);

  // Vendor 0x11209 exceeds 16 bits; cut short, it would pass for 0x1209.
  for (const char* bad :
       {"", "HID_NAME=x\n", "HID_ID=0003:00001209\n", "HID_ID=0003:00011209:00000001\n",
        "HID_ID=0003:0000120G:00000001\n", "HID_ID=0003::00000001\n"}) {
    EXPECT_FALSE(ParseHidIdFromUevent(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tbr

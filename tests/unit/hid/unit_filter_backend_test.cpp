/*
 * Checks that UnitFilterBackend narrows a backend to one chosen unit, and how UnitKey and
 * NamesUnit identify a unit. In the main test calls run from HidDevice through the filter and
 * OpenLog to a fake backend. OpenLog sits below the filter, so its list shows which opens the
 * filter let through.
 */
#include "hid/unit_filter_backend.h"

#include <gtest/gtest.h>

#include "fake_hid_backend.h"
#include "hid/hid_device.h"

#include <string>
#include <vector>

namespace tbr {
namespace {

HidInterfaceInfo Interface(std::uint16_t productId, std::string path, std::string unitId,
                           std::string serial = {}) {
  HidInterfaceInfo info;
  info.path = std::move(path);
  info.vendorId = 0x1209;
  info.productId = productId;
  // 64 data bytes and the report ID byte, matching the 64 and 64 the tests pass to
  // HidDevice::Open.
  info.inputReportByteLength = 65;
  info.outputReportByteLength = 65;
  info.unitId = std::move(unitId);
  info.serialNumber = std::move(serial);
  return info;
}

// Passes everything on and keeps the paths opened.
class OpenLog final : public HidBackend {
 public:
  explicit OpenLog(HidBackend& inner) : inner_(inner) {}
  std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override {
    // Logged before the call is passed on, so an open that fails counts too.
    opened.push_back(info.path);
    return inner_.Open(info, error);
  }
  std::vector<std::string> opened;

 private:
  HidBackend& inner_;
};

TEST(UnitFilterBackend, NamesAUnitByItsIdOrSerialElseByItsPath) {
  const HidInterfaceInfo withSerial = Interface(1, "/dev/hidraw0", "usb:1-2/SN1", "SN1");
  const HidInterfaceInfo withoutId = Interface(1, "/dev/hidraw1", "");
  EXPECT_EQ(UnitKey(withSerial), "usb:1-2/SN1");
  EXPECT_EQ(UnitKey(withoutId), "/dev/hidraw1");
  // An ID must match as a whole: "usb:1-2" does not name "usb:1-2/SN1". An empty ID names nothing,
  // not even the interface whose own unit ID is empty.
  const struct {
    const HidInterfaceInfo& info;
    const char* id;
    bool named;
  } cases[] = {
      {withSerial, "usb:1-2/SN1", true}, {withSerial, "SN1", true},
      {withSerial, "usb:1-2", false},    {withSerial, "", false},
      {withoutId, "/dev/hidraw1", true}, {withoutId, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NamesUnit(c.info, c.id), c.named) << c.info.path << " " << c.id;
}

// Two units in normal mode: a HidDevice over the filter opens the chosen one, which is
// the second in enumeration order, follows it into update mode while the other stays in
// normal mode, and never opens the other.
TEST(UnitFilterBackend, ADeviceOverItReachesOnlyTheChosenUnitInBothModes) {
  FakeHidBackend fake;
  OpenLog all(fake);
  FakeHidInterface& first = fake.Add(Interface(1, "/dev/hidraw0", "usb:1-1"));
  FakeHidInterface& chosenNormal = fake.Add(Interface(1, "/dev/hidraw1", "usb:1-2"));
  UnitFilterBackend only(all, "usb:1-2");

  HidDevice device(&only);
  ASSERT_TRUE(device.Open(0x1209, 1, 64, 64, 0));
  device.Close();
  // Index 1 would reach the second normal-mode interface if the filter let both through.
  EXPECT_FALSE(device.Open(0x1209, 1, 64, 64, 1)) << "there is no second unit behind it";

  // A mode switch as the host sees it: the node goes, and another comes with a new path and
  // product ID. The unit ID is what stays the same.
  fake.Remove(chosenNormal);
  fake.Add(Interface(2, "/dev/hidraw2", "usb:1-2"));
  EXPECT_FALSE(device.Open(0x1209, 1, 64, 64, 0)) << "the other unit in normal mode";
  EXPECT_TRUE(device.Open(0x1209, 2, 64, 64, 0));
  device.Close();

  HidOpenError error = HidOpenError::kNone;
  // Even an interface description that did not come from the filter's own Enumerate is refused;
  // the loop below shows that the call went no further.
  EXPECT_EQ(only.Open(first.info(), &error), nullptr);
  EXPECT_EQ(error, HidOpenError::kAbsent);
  for (const std::string& path : all.opened)
    EXPECT_NE(path, first.info().path);
}

}  // namespace
}  // namespace tbr

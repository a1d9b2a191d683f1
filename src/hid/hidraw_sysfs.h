#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_report_descriptor.h"

namespace tbr {

// Bus, vendor and product from the HID_ID line of a HID device's uevent
// ("HID_ID=0003:00001209:00000001").
struct HidId {
  std::uint16_t bus = 0;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};
std::optional<HidId> ParseHidIdFromUevent(std::string_view uevent);

// The value of `key` ("HID_PHYS") in a uevent's KEY=VALUE lines; empty when absent.
std::string UeventValue(std::string_view uevent, std::string_view key);

// Which unit a HID device belongs to: "usb:" and the USB port path (the USB device's
// directory name in sysfs, "1-2.4") when `usbPortPath` is known, else the physical path;
// then "/" and the unique id (serial number) when the device reports one.
std::string UnitIdFrom(std::string_view usbPortPath, std::string_view phys, std::string_view uniq);

// One hidraw node as sysfs describes it.
struct HidrawNode {
  HidInterfaceInfo info;
  HidReportLayout layout;
};

// Reads /sys/class/hidraw/<name>/device/{uevent,report_descriptor} under `sysRoot`;
// nullopt when the node is gone or its description is unreadable or malformed.
std::optional<HidrawNode> DescribeHidrawNode(const std::string& sysRoot, const std::string& devRoot,
                                             const std::string& name);

// The hidraw node names under `sysRoot`, in numeric order (hidraw2 before hidraw10).
std::vector<std::string> ListHidrawNodes(const std::string& sysRoot);

}  // namespace tbr

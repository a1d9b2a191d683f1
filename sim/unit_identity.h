#pragma once

#include <string>

namespace tbr::sim {

// What tells simulated units apart, as a USB device's port and serial number would: the
// physical path and the unique id (serial number) of unit `unit` (0, 1, ...), the same in
// both modes. Every attachment gives them (HID_PHYS and HID_UNIQ of the hid uevent).
std::string UnitPhys(int unit);
std::string UnitSerial(int unit);
// The unit id a host makes of the two: "PHYS/UNIQ".
std::string UnitId(int unit);

}  // namespace tbr::sim

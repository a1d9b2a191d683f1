#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tbr {

class HidBackend;

// One TBR-5400KD unit that is attached, in either mode.
struct AttachedUnit {
  std::string id;      // its unit key: the same in both modes
  std::string serial;  // the serial number it reports (empty: none)
  std::int32_t state;  // kDeviceStateNormal or kDeviceStateUpdate
  std::string path;    // the interface it is reached by now
};

// Every attached unit, in enumeration order: the interfaces with the device's vendor ID,
// one of its two product IDs and its report lengths, one entry per unit.
std::vector<AttachedUnit> ListAttachedUnits(HidBackend& backend);

}  // namespace tbr

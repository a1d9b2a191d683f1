/*
 * Turns the backend's list of HID interfaces into a list of units. Interfaces are filtered by
 * vendor, report lengths and product ID, which also decides the mode, and are then merged by unit
 * key.
 */
#include "workflow/attached_units.h"

#include <algorithm>

#include "common/device_ids.h"
#include "hid/hid_backend.h"
#include "hid/unit_filter_backend.h"
#include "workflow/device_state.h"

namespace tbr {

std::vector<AttachedUnit> ListAttachedUnits(HidBackend& backend) {
  // One byte more than the payload, as HID report lengths count the report ID.
  constexpr int kWholeReport = kReportPayloadLength + 1;
  std::vector<AttachedUnit> units;
  for (const HidInterfaceInfo& info : backend.Enumerate()) {
    if (info.vendorId != kUsbVendorId || info.inputReportByteLength != kWholeReport ||
        info.outputReportByteLength != kWholeReport) {
      continue;
    }
    std::int32_t state = kDeviceStateAbsent;
    if (info.productId == kProductIdNormal)
      state = kDeviceStateNormal;
    else if (info.productId == kProductIdUpdate)
      state = kDeviceStateUpdate;
    else
      continue;
    const std::string id = UnitKey(info);
    const bool known = std::any_of(units.begin(), units.end(),
                                   [&id](const AttachedUnit& unit) { return unit.id == id; });
    // The first interface found for a unit supplies its state and path; later ones are ignored.
    if (!known)
      units.push_back({id, info.serialNumber, state, info.path});
  }
  return units;
}

}  // namespace tbr

#pragma once

#include <string>
#include <string_view>

#include "hid/hid_backend.h"

namespace tbr {

// What names an interface's unit in lists and on the command line: its unit id, or its
// path when the platform tells no unit id.
std::string UnitKey(const HidInterfaceInfo& info);

// True when `id` names the interface's unit: its unit key, or its serial number.
bool NamesUnit(const HidInterfaceInfo& info, std::string_view id);

// A backend that shows only the interfaces of one unit, in both modes: every HidDevice
// over it (the watcher's, the link's) follows that unit through the mode switch and never
// opens another. A unit that comes back under another id is not there for it.
class UnitFilterBackend final : public HidBackend {
 public:
  // `inner` must outlive the filter.
  UnitFilterBackend(HidBackend& inner, std::string unitId);

  std::vector<HidInterfaceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

  const std::string& UnitId() const { return unitId_; }

 private:
  HidBackend& inner_;
  const std::string unitId_;
};

}  // namespace tbr

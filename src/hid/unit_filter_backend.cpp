/*
 * Narrows another backend to one unit: Enumerate drops the interfaces whose unit key and serial
 * number both differ from the filter's id, and Open repeats that test before it passes the call
 * on.
 */
#include "hid/unit_filter_backend.h"

namespace tbr {

std::string UnitKey(const HidInterfaceInfo& info) {
  return info.unitId.empty() ? info.path : info.unitId;
}

bool NamesUnit(const HidInterfaceInfo& info, std::string_view id) {
  // An interface without a serial number would otherwise match an empty id; as it is, an empty id
  // names nothing.
  return !id.empty() && (UnitKey(info) == id || info.serialNumber == id);
}

UnitFilterBackend::UnitFilterBackend(HidBackend& inner, std::string unitId)
    : inner_(inner), unitId_(std::move(unitId)) {}

std::vector<HidInterfaceInfo> UnitFilterBackend::Enumerate() {
  std::vector<HidInterfaceInfo> interfaces = inner_.Enumerate();
  std::erase_if(interfaces,
                [this](const HidInterfaceInfo& info) { return !NamesUnit(info, unitId_); });
  return interfaces;
}

std::unique_ptr<HidConnection> UnitFilterBackend::Open(const HidInterfaceInfo& info,
                                                       HidOpenError* error) {
  if (!NamesUnit(info, unitId_)) {
    if (error != nullptr) {
      *error = HidOpenError::kAbsent;
    }
    return nullptr;
  }
  return inner_.Open(info, error);
}

}  // namespace tbr

#pragma once

#include <memory>
#include <vector>

#include "hid/hid_backend.h"
#include "sim/simulated_device.h"

namespace tbr::sim {

// The simulated device as a HID backend, for HidDevice in unit tests and in the
// applications' --simulate mode. While the device is present it is one interface,
// "sim:<appearance>", under the vendor ID and the product ID of its mode, with 65-byte
// input and output reports; while it is absent or between modes there is none.
// Several simulated units are one interface each ("sim:<unit>.<appearance>" beyond the
// first), in unit order, each with its unit id and serial number (sim/unit_identity.h).
class InProcessBackend final : public HidBackend {
 public:
  explicit InProcessBackend(std::shared_ptr<SimulatedDevice> device);
  explicit InProcessBackend(std::vector<std::shared_ptr<SimulatedDevice>> units);

  std::vector<HidInterfaceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

  // The first unit, and unit `unit`.
  SimulatedDevice& Device() { return *units_.front(); }
  SimulatedDevice& Unit(std::size_t unit) { return *units_.at(unit); }
  std::size_t UnitCount() const { return units_.size(); }

 private:
  std::vector<std::shared_ptr<SimulatedDevice>> units_;
};

}  // namespace tbr::sim

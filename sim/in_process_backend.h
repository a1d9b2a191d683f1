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
class InProcessBackend final : public HidBackend {
 public:
  explicit InProcessBackend(std::shared_ptr<SimulatedDevice> device);

  std::vector<HidInterfaceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

  SimulatedDevice& Device() { return *device_; }

 private:
  std::shared_ptr<SimulatedDevice> device_;
};

}  // namespace tbr::sim

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/uhid_device.h"

namespace tbr::kernel_test {

// Generous bound for anything the guest's kernel does on its own (adding or removing a
// device, delivering a report): the guest runs without acceleration.
inline constexpr int kKernelWaitMs = 5000;

// A uhid device under our vendor ID, plugged and unplugged like a USB device, with the
// waits for its hidraw node to come and go.
class PluggedDevice {
 public:
  PluggedDevice();
  // Creates the device and waits for its hidraw node; false when either fails.
  bool Plug(std::uint16_t productId,
            std::span<const std::uint8_t> descriptor = sim::UhidReportDescriptor());
  // Destroys it and waits until its node has left sysfs.
  bool Unplug();
  const std::string& Node() const { return node_; }
  // The next output report the host wrote, skipping the kernel's other events.
  bool NextOutput(std::vector<std::uint8_t>* report);
  bool SendInput(std::span<const std::uint8_t> report) { return uhid_.SendInput(report); }

 private:
  sim::UhidDevice uhid_;
  std::uint16_t productId_ = 0;
  std::string node_;
};

// A recognisable payload of `size` bytes.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed);

}  // namespace tbr::kernel_test

/*
 * Creates a uhid device and ties each successful plug or unplug request to its effect in sysfs,
 * returning true only once the hidraw node has appeared or gone.
 */
#include "plugged_device.h"

#include "common/device_ids.h"
#include "sysfs_hidraw.h"

namespace tbr::kernel_test {

PluggedDevice::PluggedDevice() {
  uhid_.OpenControl();
}

bool PluggedDevice::Plug(std::uint16_t productId, std::span<const std::uint8_t> descriptor) {
  sim::UhidIdentity identity;
  identity.vendorId = kUsbVendorId;
  identity.productId = productId;
  identity.name = "TBR-5400KD";
  identity.reportDescriptor.assign(descriptor.begin(), descriptor.end());
  if (!uhid_.Create(identity))
    return false;
  // Stored only after a successful create, because Unplug waits on this ID.
  productId_ = productId;
  node_ = WaitForHidrawNode(kUsbVendorId, productId, kKernelWaitMs);
  return !node_.empty();
}

bool PluggedDevice::Unplug() {
  if (!uhid_.Destroy())
    return false;
  return WaitForHidrawGone(kUsbVendorId, productId_, kKernelWaitMs);
}

bool PluggedDevice::NextOutput(std::vector<std::uint8_t>* report) {
  sim::UhidEvent event;
  // The time limit restarts with each skipped event, so the whole wait can exceed kKernelWaitMs.
  while (uhid_.NextEvent(&event, kKernelWaitMs) == sim::UhidWait::kEvent) {
    if (event.kind == sim::UhidEvent::Kind::kOutput) {
      *report = event.data;
      return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Wraps modulo 256: seed 0x80 at index 43 gives 128 + 129 = 257, stored as 1.
    bytes[i] = static_cast<std::uint8_t>(seed + i * 3);
  }
  return bytes;
}

}  // namespace tbr::kernel_test

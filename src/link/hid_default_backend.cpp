/*
 * Picks the HID backend to use: the override when one is set, otherwise the platform's. The
 * override is not owned, and nullptr restores the platform's.
 */
#include <atomic>

#include "link/hid_device.h"
#include "link/hid_platform_backend.h"

namespace tbr {

namespace {

std::atomic<HidBackend*> g_defaultOverride{nullptr};

}  // namespace

void HidDevice::SetDefaultBackend(HidBackend* backend) {
  g_defaultOverride.store(backend);
}

HidBackend& HidDevice::DefaultBackend() {
  if (HidBackend* backend = g_defaultOverride.load()) {
    return *backend;
  }
  return PlatformHidBackend();
}

}  // namespace tbr

/*
 * Chooses the backend for a HidDevice constructed without one.
 */
#include <atomic>

#include "hid/hid_device.h"
#include "hid/hid_platform_backend.h"

namespace tbr {

namespace {

std::atomic<HidBackend*> g_defaultOverride{nullptr};

}  // namespace

// Devices already constructed keep their backend; null selects the platform's again.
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

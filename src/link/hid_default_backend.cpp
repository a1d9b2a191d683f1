#include <atomic>

#include "link/hid_device.h"

#ifdef __linux__
#include "link/hidraw_backend.h"
#endif

namespace tbr {

namespace {

std::atomic<HidBackend*> g_defaultOverride{nullptr};

#ifndef __linux__
// Where no platform backend is built in: a system without HID interfaces.
class NoHidBackend final : public HidBackend {
 public:
  std::vector<HidInterfaceInfo> Enumerate() override { return {}; }
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo&, HidOpenError* error) override {
    if (error) {
      *error = HidOpenError::kAbsent;
    }
    return nullptr;
  }
};
#endif

}  // namespace

void HidDevice::SetDefaultBackend(HidBackend* backend) {
  g_defaultOverride.store(backend);
}

HidBackend& HidDevice::DefaultBackend() {
  if (HidBackend* backend = g_defaultOverride.load()) {
    return *backend;
  }
#ifdef __linux__
  static HidrawBackend platform;
#else
  static NoHidBackend platform;
#endif
  return platform;
}

}  // namespace tbr

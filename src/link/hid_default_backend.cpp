#include <atomic>

#include "link/hid_device.h"

namespace tbr {

namespace {

std::atomic<HidBackend*> g_defaultOverride{nullptr};

// Until a platform backend is built in: a system without HID interfaces.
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

}  // namespace

void HidDevice::SetDefaultBackend(HidBackend* backend) {
  g_defaultOverride.store(backend);
}

HidBackend& HidDevice::DefaultBackend() {
  if (HidBackend* backend = g_defaultOverride.load()) {
    return *backend;
  }
  static NoHidBackend none;
  return none;
}

}  // namespace tbr

#pragma once

#include <string>

#include "hid/hid_backend.h"

namespace tbr {

// HID access through the Linux hidraw driver: interfaces come from sysfs
// (/sys/class/hidraw/hidrawN/device/{uevent,report_descriptor}), reports travel through
// /dev/hidrawN.
class HidrawBackend final : public HidBackend {
 public:
  // The roots are for tests on a prepared tree; a umockdev testbed needs the defaults.
  explicit HidrawBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev");

  // Nodes in numeric order; nodes whose description is unreadable or malformed are left
  // out.
  std::vector<HidInterfaceInfo> Enumerate() override;
  // Opens the node read-write and checks that sysfs still describes it as `info`
  // (kDescriptorMismatch otherwise). EACCES gives kPermissionDenied.
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

 private:
  std::string sysRoot_;
  std::string devRoot_;
};

}  // namespace tbr

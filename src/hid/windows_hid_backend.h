#pragma once

#include "hid/hid_backend.h"

namespace tbr {

// HID access through Windows' device set-up services and hid.dll: interfaces of the HID
// device interface class from SetupAPI, their IDs from HidD_GetAttributes, their report
// lengths from HidP_GetCaps, reports through overlapped ReadFile and WriteFile.
class WindowsHidBackend final : public HidBackend {
 public:
  // Present interfaces in SetupAPI's order; those that cannot be described are left out.
  std::vector<HidInterfaceInfo> Enumerate() override;
  // Opens the interface for overlapped reading and writing, shared with other openers,
  // and checks that it still describes itself as `info` (kDescriptorMismatch otherwise).
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

  // Why CreateFileW failed, as the backend's reason (a GetLastError value).
  static HidOpenError OpenErrorFromWindows(unsigned long error);
};

}  // namespace tbr

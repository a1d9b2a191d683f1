/*
 * Creates one Windows HID backend on the first call and returns that same object afterwards.
 */
#include "link/hid_platform_backend.h"
#include "link/windows_hid_backend.h"

namespace tbr {

HidBackend& PlatformHidBackend() {
  static WindowsHidBackend platform;
  return platform;
}

}  // namespace tbr

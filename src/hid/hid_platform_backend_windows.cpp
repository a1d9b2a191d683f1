/*
 * Hands out one process-wide WindowsHidBackend, built at the first call.
 */
#include "hid/hid_platform_backend.h"
#include "hid/windows_hid_backend.h"

namespace tbr {

HidBackend& PlatformHidBackend() {
  static WindowsHidBackend platform;
  return platform;
}

}  // namespace tbr

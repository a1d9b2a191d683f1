/*
 * Creates one hidraw backend on the first call and returns that same object afterwards.
 */
#include "link/hid_platform_backend.h"
#include "link/hidraw_backend.h"

namespace tbr {

HidBackend& PlatformHidBackend() {
  static HidrawBackend platform;
  return platform;
}

}  // namespace tbr

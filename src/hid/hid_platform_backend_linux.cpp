/*
 * Hands out one HidrawBackend with default roots, built at the first call.
 */
#include "hid/hid_platform_backend.h"
#include "hid/hidraw_backend.h"

namespace tbr {

HidBackend& PlatformHidBackend() {
  static HidrawBackend platform;
  return platform;
}

}  // namespace tbr

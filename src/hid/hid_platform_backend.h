#pragma once

#include "hid/hid_backend.h"

namespace tbr {

// The platform's own HID access (hidraw on Linux, SetupAPI and hid.dll on Windows): one
// object for the process.
HidBackend& PlatformHidBackend();

}  // namespace tbr

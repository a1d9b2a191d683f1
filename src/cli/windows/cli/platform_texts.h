#pragma once

#include "app/ui_strings.h"

namespace tbr::cli {

// The text shown in place of a base text that names Linux's facilities (udev, signals,
// $XDG_RUNTIME_DIR, the locale): Windows' own wording of it.
inline constexpr int PlatformTextId(int baseId) {
  switch (baseId) {
    case kTextCliMarkerFailed:
      return kTextCliMarkerFailedWindows;
    case kTextCliAccessPermission:
      return kTextCliAccessPermissionWindows;
    case kTextCliExitNoDevice:
      return kTextCliExitNoDeviceWindows;
    case kTextCliExitInterrupted:
      return kTextCliExitInterruptedWindows;
    case kTextCliHelpTail:
      return kTextCliHelpTailWindows;
    default:
      return baseId;
  }
}

}  // namespace tbr::cli

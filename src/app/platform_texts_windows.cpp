#include "app/platform_texts.h"

#include "app/ui_strings.h"

namespace tbr {

// Windows' own wording of the base texts that name Linux's facilities.
int PlatformTextId(int baseId) {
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
    case kTextReasonWritePermission:
      return kTextReasonWritePermissionWindows;
    default:
      return baseId;
  }
}

}  // namespace tbr

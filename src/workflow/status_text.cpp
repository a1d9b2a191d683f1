/*
 * Maps a device access problem to the text id shown for it, and sorts text ids into those drawn
 * with emphasis, which include both access texts.
 */
#include "workflow/status_text.h"

#include "app/ui_strings.h"

namespace tbr {

int AccessStatusText(DeviceAccessProblem problem) {
  switch (problem) {
    case DeviceAccessProblem::kPermissionDenied:
      return kTextAccessPermission;
    case DeviceAccessProblem::kBusy:
      return kTextAccessBusy;
    case DeviceAccessProblem::kNone:
      break;
  }
  // Reached for kNone and for values outside the enum alike.
  return 0;
}

bool IsAccessStatusText(int textId) {
  return textId == kTextAccessPermission || textId == kTextAccessBusy;
}

bool IsEmphasizedStatusText(int textId) {
  return textId == kTextReady || textId == kTextConnectDevice || textId == kTextUpdateFailed ||
         textId == kTextSeveralUnits || IsAccessStatusText(textId);
}

}  // namespace tbr

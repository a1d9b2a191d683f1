/*
 * Probes the device by opening it under each mode's product ID, and words the outcome for the
 * console. The probe closes what it opened, so the device is free again for the caller.
 */
#include "cli/access_check.h"

#include "app/ui_strings.h"
#include "cli/cli_context.h"
#include "common/device_ids.h"
#include "hid/hid_device.h"

namespace tbr::cli {

HidOpenError DiagnoseDeviceAccess(HidBackend* backend) {
  HidOpenError found = HidOpenError::kAbsent;
  for (const int productId : {kProductIdNormal, kProductIdUpdate}) {
    HidDevice device(backend);
    if (device.Open(kUsbVendorId, productId, kReportPayloadLength, kReportPayloadLength, 0)) {
      device.Close();
      return HidOpenError::kNone;
    }
    // An answer other than kAbsent is kept: a busy normal-mode interface stays the reason even
    // when the update-mode one is then found absent.
    if (found == HidOpenError::kAbsent)
      found = device.LastOpenError();
  }
  return found;
}

std::string DescribeAccessProblem(HidOpenError error, UiLanguage language) {
  switch (error) {
    case HidOpenError::kNone:
      return "";
    case HidOpenError::kAbsent:
      return ConsoleText(kTextCliAccessAbsent, language);
    case HidOpenError::kPermissionDenied:
      return ConsoleText(kTextCliAccessPermission, language);
    case HidOpenError::kBusy:
      return ConsoleText(kTextCliAccessBusy, language);
    case HidOpenError::kDescriptorMismatch:
      return ConsoleText(kTextCliAccessChanged, language);
    case HidOpenError::kOther:
      return ConsoleText(kTextCliAccessOther, language);
  }
  return "";
}

}  // namespace tbr::cli

#include "cli/access_check.h"

#include "common/device_ids.h"
#include "link/hid_device.h"

namespace tbr::cli {

HidOpenError DiagnoseDeviceAccess(HidBackend* backend) {
  HidOpenError found = HidOpenError::kAbsent;
  for (const int productId : {kProductIdNormal, kProductIdUpdate}) {
    HidDevice device(backend);
    if (device.Open(kUsbVendorId, productId, kReportPayloadLength, kReportPayloadLength, 0)) {
      device.Close();
      return HidOpenError::kNone;
    }
    if (found == HidOpenError::kAbsent)
      found = device.LastOpenError();
  }
  return found;
}

std::string DescribeAccessProblem(HidOpenError error) {
  switch (error) {
    case HidOpenError::kNone:
      return "";
    case HidOpenError::kAbsent:
      return "no TBR-5400KD is connected.";
    case HidOpenError::kPermissionDenied:
      return "the TBR-5400KD is connected, but this user may not open it.\n"
             "Install the udev rule 70-tbr5400kd.rules (the package puts it in "
             "/usr/lib/udev/rules.d),\nthen run 'sudo udevadm control --reload-rules && sudo "
             "udevadm trigger' and reconnect the device.";
    case HidOpenError::kBusy:
      return "the TBR-5400KD is connected, but another program holds it.";
    case HidOpenError::kDescriptorMismatch:
      return "the TBR-5400KD changed while it was being opened; try again.";
    case HidOpenError::kOther:
      return "the TBR-5400KD is connected, but it cannot be opened.";
  }
  return "";
}

std::string AccessProblemName(HidOpenError error) {
  switch (error) {
    case HidOpenError::kNone:
      return "none";
    case HidOpenError::kAbsent:
      return "absent";
    case HidOpenError::kPermissionDenied:
      return "permission-denied";
    case HidOpenError::kBusy:
      return "busy";
    case HidOpenError::kDescriptorMismatch:
      return "changed";
    case HidOpenError::kOther:
      return "other";
  }
  return "other";
}

}  // namespace tbr::cli

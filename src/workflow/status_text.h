#pragma once

#include "workflow/device_access.h"

namespace tbr {

// The status line's text for a device that is there but cannot be opened (4100 or 4101;
// 0 for kNone). It stands where 4001 would, emphasized as 4001 is.
int AccessStatusText(DeviceAccessProblem problem);
bool IsAccessStatusText(int textId);

// True for the status texts drawn bold and red: 4000, 4001, 4006, 4180 and the access
// texts.
bool IsEmphasizedStatusText(int textId);

}  // namespace tbr

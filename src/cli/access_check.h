#pragma once

#include <string>

#include "app/ui_language.h"
#include "hid/hid_backend.h"

namespace tbr::cli {

// Why the device cannot be opened in either mode: kNone when it opens, kAbsent when no
// interface of it is present, else what the first present one answered.
HidOpenError DiagnoseDeviceAccess(HidBackend* backend);

// One or two lines for the user; for kPermissionDenied they point to the udev rule.
std::string DescribeAccessProblem(HidOpenError error, UiLanguage language);

}  // namespace tbr::cli

#pragma once

#include <string>

#include "app/ui_language.h"

namespace tbr::cli {

// What a ResultCode means, in a few words, for messages ("no response in time"), in
// `language`.
std::string DescribeResultCode(int code, UiLanguage language);

}  // namespace tbr::cli

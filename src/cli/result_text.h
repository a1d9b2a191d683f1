#pragma once

#include <string>

namespace tbr::cli {

// What a ResultCode means, in a few words, for messages ("no response in time").
std::string DescribeResultCode(int code);

}  // namespace tbr::cli

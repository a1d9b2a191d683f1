#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace tbr::cli {

// Runs the tool on its arguments (without the program name). `context` brings the
// streams and the terminal facts; the tool fills in language, timing and device.
int RunCli(const std::vector<std::string>& args, CliContext& context);

}  // namespace tbr::cli

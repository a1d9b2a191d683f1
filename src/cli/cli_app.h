#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace tbr::cli {

// Environment variable for tests only: with --simulate, divides every duration of the
// timing table (and the simulated device's delays) by its value, so tests never wait
// real seconds. Ignored without --simulate, so it can never hurry a real device.
inline constexpr char kTestTimingVariable[] = "TBR5400KD_CLI_TEST_TIME_DIVISOR";

// Runs the tool on its arguments (without the program name). `context` brings the
// streams and the terminal facts; the tool fills in language, timing and device.
int RunCli(const std::vector<std::string>& args, CliContext& context);

}  // namespace tbr::cli

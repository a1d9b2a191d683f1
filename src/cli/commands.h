#pragma once

#include "cli/cli_context.h"
#include "cli/cli_options.h"

namespace tbr::cli {

// The tool's commands; each returns the process exit code (cli/exit_codes.h).
int RunInfo(const CliOptions& options, CliContext& context);
int RunStatus(const CliOptions& options, CliContext& context);
int RunUpdate(const CliOptions& options, CliContext& context);
int RunDeviceCommand(const CliOptions& options, CliContext& context);

// The package to use: the built-in one, or the file of --package (nothing, with the
// reason printed, when it cannot be read).
bool LoadPackageBytes(const CliOptions& options, CliContext& context,
                      std::vector<std::uint8_t>& bytes, std::string& name);

// Names of the six component kinds, for tables.
const char* ComponentName(int kind);

}  // namespace tbr::cli

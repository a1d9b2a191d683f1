#pragma once

#include "cli/cli_context.h"
#include "cli/cli_options.h"

namespace tbr::cli {

// The tool's commands; each returns the process exit code (cli/exit_codes.h).
int RunInfo(const CliOptions& options, CliContext& context);
int RunStatus(const CliOptions& options, CliContext& context);
int RunUpdate(const CliOptions& options, CliContext& context);
int RunDeviceCommand(const CliOptions& options, CliContext& context);
int RunHistory(const CliOptions& options, CliContext& context);

// The package to use: the built-in one, or the file of --package. A file that cannot be
// read, or (with `mustBeWhole`) is not a whole package, gives false with text 5002, the
// file's name and the reason printed: the built-in package never takes its place.
bool LoadPackageBytes(const CliOptions& options, CliContext& context,
                      std::vector<std::uint8_t>& bytes, std::string& name, bool mustBeWhole);

}  // namespace tbr::cli

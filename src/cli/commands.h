#pragma once

#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "cli/cli_options.h"

namespace tbr {
class Package;
}

namespace tbr::cli {

// The tool's commands; each returns the process exit code (cli/exit_codes.h).
int RunInfo(const CliOptions& options, CliContext& context);
int RunStatus(const CliOptions& options, CliContext& context);
int RunUpdate(const CliOptions& options, CliContext& context);
int RunDeviceCommand(const CliOptions& options, CliContext& context);
int RunHistory(const CliOptions& options, CliContext& context);
// Lists every attached unit (context.allUnits).
int RunDevices(const CliOptions& options, CliContext& context);

// The package to update with, parsed once: the built-in one, or the file of --package.
// A file that cannot be read, whose signature is refused, or that is not a whole package
// gives nullptr with text 5002, the file's name and the reason printed: the built-in
// package never takes its place. `name` is set to the package's name either way, and
// `refusal` (when given) to the reason printed.
std::shared_ptr<const Package> LoadPackage(const CliOptions& options, CliContext& context,
                                           std::string& name, std::string* refusal = nullptr);

}  // namespace tbr::cli

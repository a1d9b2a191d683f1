#pragma once

#include <string>

namespace tbr {

// The one shell command that installs the udev rule giving the desktop user access to
// the device, for the program in `programDir` (UTF-8): the rule a build tree generated
// beside it, else the one an installation put under its prefix. The path is quoted for
// a shell, so pasting the command runs nothing else. Empty where the platform has no
// such rule.
std::string UdevRuleInstallCommand(const std::string& programDir);

}  // namespace tbr

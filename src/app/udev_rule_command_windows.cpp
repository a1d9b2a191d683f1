#include "app/udev_rule_command.h"

namespace tbr {

// Windows gives device access without a rule.
std::string UdevRuleInstallCommand(const std::string& /*programDir*/) {
  return {};
}

}  // namespace tbr

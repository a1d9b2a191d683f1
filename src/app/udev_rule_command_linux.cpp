#include <filesystem>
#include <system_error>

#include "app/udev_rule_command.h"

namespace tbr {

namespace {

constexpr const char* kRuleName = "70-tbr5400kd.rules";

// Single quotes keep every character as it is; a single quote itself is closed, escaped
// and reopened.
std::string ShellQuoted(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789/._-+") == std::string::npos;
  if (plain)
    return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string UdevRuleInstallCommand(const std::string& programDir) {
  namespace fs = std::filesystem;
  const fs::path up = fs::path(programDir).parent_path();
  // A build tree keeps programs in bin/ and the generated rule in packaging/; an
  // installation keeps the rule in lib/udev/rules.d under its prefix.
  const fs::path candidates[] = {up / "packaging" / kRuleName,
                                 up / "lib" / "udev" / "rules.d" / kRuleName};
  fs::path rule = candidates[1];
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) {
      rule = candidate;
      break;
    }
  }
  return "sudo install -m 0644 " + ShellQuoted(rule.lexically_normal().string()) +
         " /etc/udev/rules.d/";
}

}  // namespace tbr

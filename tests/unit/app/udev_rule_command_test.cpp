#include "app/udev_rule_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tbr {
namespace {

namespace fs = std::filesystem;

// The rule a build tree generated wins over the installed place; without either the
// command names where an installation would have put it. Paths are quoted for the shell.
TEST(UdevRuleCommand, NamesTheRuleBesideTheProgramQuotedForTheShell) {
  const fs::path root = fs::temp_directory_path() / "udev-rule-command-test";
  fs::remove_all(root);
  const fs::path tree = root / "it's a build";
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "packaging");
  fs::create_directories(root / "prefix" / "lib" / "udev" / "rules.d");
  std::ofstream(tree / "packaging" / "70-tbr5400kd.rules") << "# rule\n";
  std::ofstream(root / "prefix" / "lib" / "udev" / "rules.d" / "70-tbr5400kd.rules") << "#\n";

  EXPECT_EQ(UdevRuleInstallCommand((tree / "bin").string()),
            "sudo install -m 0644 '" + root.string() +
                "/it'\\''s a build/packaging/70-tbr5400kd.rules' /etc/udev/rules.d/");
  EXPECT_EQ(UdevRuleInstallCommand((root / "prefix" / "bin").string()),
            "sudo install -m 0644 " + root.string() +
                "/prefix/lib/udev/rules.d/70-tbr5400kd.rules /etc/udev/rules.d/");
  EXPECT_EQ(UdevRuleInstallCommand("/usr/bin"),
            "sudo install -m 0644 /usr/lib/udev/rules.d/70-tbr5400kd.rules /etc/udev/rules.d/");
  // Shell syntax in a path stays text.
  EXPECT_EQ(UdevRuleInstallCommand("/tmp/$(reboot);x/bin"),
            "sudo install -m 0644 '/tmp/$(reboot);x/lib/udev/rules.d/70-tbr5400kd.rules' "
            "/etc/udev/rules.d/");
  fs::remove_all(root);
}

}  // namespace
}  // namespace tbr

#include <ostream>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "common/file_io.h"
#include "firmware/package_report.h"
#include "res/builtin_package.h"

namespace tbr::cli {

const char* ComponentName(int kind) {
  static const char* const kNames[] = {"TIPA", "UAMC", "FWUP", "FQI", "AGPF2", "AGPF3"};
  return kind >= 0 && kind < 6 ? kNames[kind] : "?";
}

bool LoadPackageBytes(const CliOptions& options, CliContext& context,
                      std::vector<std::uint8_t>& bytes, std::string& name) {
  if (!options.packagePath) {
    const auto builtin = BuiltinPackage();
    bytes.assign(builtin.begin(), builtin.end());
    name = "built-in package";
    return true;
  }
  std::string error;
  auto read = ReadWholeFile(*options.packagePath, error);
  if (!read) {
    context.err << "tbr5400kd-cli: " << error << "\n";
    return false;
  }
  bytes = std::move(*read);
  name = *options.packagePath;
  return true;
}

// The same report as the package tool's info, so scripts can use either program.
int RunInfo(const CliOptions& options, CliContext& context) {
  std::vector<std::uint8_t> bytes;
  std::string name;
  if (!LoadPackageBytes(options, context, bytes, name))
    return kExitUsage;
  const PackageReport report = InspectPackage(bytes);
  context.out << (options.json ? PackageJson(report) : PackageText(report, name));
  if (report.result != 1) {
    context.err << "tbr5400kd-cli: " << name << ": no component image found\n";
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace tbr::cli

#include <ostream>

#include "app/ui_strings.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/package_problem_text.h"
#include "cli/text_format.h"
#include "common/file_io.h"
#include "firmware/package_report.h"
#include "firmware/package_verdict.h"
#include "res/builtin_package.h"

namespace tbr::cli {

bool LoadPackageBytes(const CliOptions& options, CliContext& context,
                      std::vector<std::uint8_t>& bytes, std::string& name, bool mustBeWhole) {
  if (!options.packagePath) {
    const auto builtin = BuiltinPackage();
    bytes.assign(builtin.begin(), builtin.end());
    name = "built-in package";
    return true;
  }
  name = *options.packagePath;
  const auto refuse = [&](const std::string& reason) {
    context.err << "tbr5400kd-cli: " << ConsoleText(kTextPackageFailed, context.language) << "\n"
                << "tbr5400kd-cli: " << reason << "\n";
    return false;
  };
  std::string error;
  auto read = ReadWholeFile(name, error);
  if (!read)
    return refuse(name + ": " + error);
  bytes = std::move(*read);
  if (mustBeWhole) {
    const PackageVerdict verdict = JudgePackage(bytes);
    if (!verdict.whole)
      return refuse(FillText(ConsoleText(kTextCliPackageRefused, context.language),
                             {name, DescribePackageProblem(verdict, context.language)}));
  }
  return true;
}

// The same report as the package tool's info, so scripts can use either program.
int RunInfo(const CliOptions& options, CliContext& context) {
  std::vector<std::uint8_t> bytes;
  std::string name;
  if (!LoadPackageBytes(options, context, bytes, name, false))
    return kExitUsage;
  const PackageReport report = InspectPackage(bytes);
  context.out << (options.json ? PackageJson(report) : PackageText(report, name));
  if (!report.whole) {
    context.err << "tbr5400kd-cli: "
                << FillText(ConsoleText(kTextCliNotWholePackage, context.language),
                            {name, DescribePackageProblem(JudgePackage(bytes), context.language)})
                << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tbr::cli

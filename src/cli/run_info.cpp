#include <ostream>

#include "app/ui_strings.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/package_problem_text.h"
#include "cli/text_format.h"
#include "common/file_io.h"
#include "firmware/package.h"
#include "firmware/package_report.h"
#include "res/builtin_package.h"

namespace tbr::cli {

std::shared_ptr<const Package> LoadPackage(const CliOptions& options, CliContext& context,
                                           std::string& name, bool mustBeWhole) {
  if (!options.packagePath) {
    name = "built-in package";
    return Package::FromBorrowed(BuiltinPackage());
  }
  name = *options.packagePath;
  const auto refuse = [&](const std::string& reason) {
    context.err << "tbr5400kd-cli: " << ConsoleText(kTextPackageFailed, context.language) << "\n"
                << "tbr5400kd-cli: " << reason << "\n";
    return nullptr;
  };
  std::string error;
  auto read = ReadWholeFile(name, error);
  if (!read)
    return refuse(name + ": " + error);
  auto package = Package::FromBytes(std::move(*read));
  if (mustBeWhole && !package->Whole())
    return refuse(FillText(ConsoleText(kTextCliPackageRefused, context.language),
                           {name, DescribePackageProblem(package->Verdict(), context.language)}));
  return package;
}

// The same report as the package tool's info, so scripts can use either program.
int RunInfo(const CliOptions& options, CliContext& context) {
  std::string name;
  const auto package = LoadPackage(options, context, name, false);
  if (!package)
    return kExitUsage;
  const PackageReport report = InspectPackage(*package);
  context.out << (options.json ? PackageJson(report) : PackageText(report, name));
  if (!report.whole) {
    context.err << "tbr5400kd-cli: "
                << FillText(ConsoleText(kTextCliNotWholePackage, context.language),
                            {name, DescribePackageProblem(package->Verdict(), context.language)})
                << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tbr::cli

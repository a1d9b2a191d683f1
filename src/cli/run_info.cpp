/*
 * Picks the firmware package a command works on and prints the report describing one. Without a
 * path both functions use the built-in package; with one they read the file through
 * ReadOutsidePackage. LoadPackage turns away an outside file that is not accepted or not whole,
 * while RunInfo reports on it as long as the read yields a package, then turns its defects into
 * messages and an exit code. Reports go to context.out and complaints to context.err, so JSON
 * output stays parseable.
 */
#include <ostream>

#include "app/ui_strings.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/package_problem_text.h"
#include "cli/text_format.h"
#include "common/json_line.h"
#include "firmware/package.h"
#include "firmware/package_report.h"
#include "res/builtin_package.h"
#include "trust/signature_json.h"
#include "workflow/outside_package.h"

namespace tbr::cli {
namespace {

void PrintRefusal(CliContext& context, const std::string& reason) {
  context.err << "tbr5400kd-cli: " << ConsoleText(kTextPackageFailed, context.language) << "\n"
              << "tbr5400kd-cli: " << reason << "\n";
}

}  // namespace

// Null means the reason has been printed; refusal may be null and is written only in that case,
// while name is set on both paths.
std::shared_ptr<const Package> LoadPackage(const CliOptions& options, CliContext& context,
                                           std::string& name, std::string* refusal) {
  if (!options.packagePath) {
    name = "built-in package";
    return Package::FromBorrowed(BuiltinPackage());
  }
  name = *options.packagePath;
  OutsidePackage outside = ReadOutsidePackage(name, context.language);
  std::string reason;
  // Whole() is asked only after acceptance, since a refused read may carry no package. The name
  // prefix keeps reason non-empty even if the refusal text is empty, so an empty reason can stand
  // for success below.
  if (!outside.Accepted()) {
    reason = name + ": " + outside.refusal;
  } else if (!outside.package->Whole()) {
    reason = FillText(ConsoleText(kTextCliPackageRefused, context.language),
                      {name, DescribePackageProblem(outside.package->Verdict(), context.language)});
  }
  if (!reason.empty()) {
    PrintRefusal(context, reason);
    if (refusal != nullptr)
      *refusal = std::move(reason);
    return nullptr;
  }
  return outside.package;
}

// The same report as the package tool's info, so scripts can use either program; a file
// also gets its signature's verdict, and is judged as update would judge it.
int RunInfo(const CliOptions& options, CliContext& context) {
  std::string name = "built-in package";
  std::shared_ptr<const Package> package = Package::FromBorrowed(BuiltinPackage());
  std::optional<SignatureVerdict> signature;
  std::string refusal;
  if (options.packagePath) {
    name = *options.packagePath;
    OutsidePackage outside = ReadOutsidePackage(name, context.language);
    // Tests the package rather than Accepted(), so a refused file that could still be read gets
    // its report first and its refusal last.
    if (!outside.package) {
      PrintRefusal(context, name + ": " + outside.refusal);
      return kExitUsage;
    }
    package = std::move(outside.package);
    signature = std::move(outside.signature);
    refusal = std::move(outside.refusal);
  }
  const PackageReport report = InspectPackage(*package);
  if (options.json) {
    // With a report of {"a": 1} and a newline, 9 characters, the insertion point is 7, just before
    // the closing brace.
    std::string text = PackageJson(report);
    if (signature)  // one more member of the same object (the report ends with "}\n")
      text.insert(text.size() - 2,
                  ", \"signature\": " + DumpJsonLine(SignatureVerdictJson(*signature)));
    context.out << text;
  } else {
    context.out << PackageText(report, name);
    if (signature)
      context.out << "signature: " << SignatureVerdictText(*signature) << "\n";
  }
  int exitCode = kExitOk;
  if (!report.whole) {
    context.err << "tbr5400kd-cli: "
                << FillText(ConsoleText(kTextCliNotWholePackage, context.language),
                            {name, DescribePackageProblem(package->Verdict(), context.language)})
                << "\n";
    exitCode = kExitFailed;
  }
  // Independent of the check above: a package that is not whole and also refused gets both lines
  // and the same exit code.
  if (!refusal.empty()) {
    context.err << "tbr5400kd-cli: " << name << ": " << refusal << "\n";
    exitCode = kExitFailed;
  }
  return exitCode;
}

}  // namespace tbr::cli

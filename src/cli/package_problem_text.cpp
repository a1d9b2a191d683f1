/*
 * Turns a package verdict into one message: the reason picks the text, and the verdict's numbers
 * fill it. A verdict without a problem gives an empty string.
 */
#include "cli/package_problem_text.h"

#include "app/ui_strings.h"
#include "cli/cli_context.h"
#include "cli/text_format.h"

namespace tbr::cli {

std::string DescribePackageProblem(const PackageVerdict& v, UiLanguage language) {
  if (v.reason == PackageProblem::kNone)
    return "";
  const auto n = [](auto value) { return std::to_string(value); };
  if (v.reason == PackageProblem::kKindMismatch)
    return FillText(ConsoleText(kTextCliPackageKindMismatch, language),
                    {n(v.image), n(v.offset), n(v.kind), n(v.foundKind)});
  // The texts follow the order of the PackageProblem values: kEmpty gives
  // kTextCliPackageProblemFirst, the value after it the next id. Reordering either side alone
  // would show the wrong text.
  const int id = kTextCliPackageProblemFirst + static_cast<int>(v.reason) -
                 static_cast<int>(PackageProblem::kEmpty);
  const std::string pattern = ConsoleText(id, language);
  switch (v.reason) {
    case PackageProblem::kImageInvalid:
    case PackageProblem::kImageCheckValue:
      return FillText(pattern, {n(v.image), n(v.kind), n(v.length), n(v.offset)});
    // The order of the values belongs to each pattern: left comes before offset here, but after it
    // for kTrailingData.
    case PackageProblem::kTooManyImages:
      return FillText(pattern, {n(v.left), n(v.offset)});
    case PackageProblem::kTrailingData:
      return FillText(pattern, {n(v.offset), n(v.left)});
    case PackageProblem::kCutShort:
      return FillText(pattern, {n(v.offset), n(v.kind), n(v.length), n(v.left)});
    case PackageProblem::kBadLength:
      return FillText(pattern, {n(v.offset), n(v.kind), n(v.length)});
    default:
      return pattern;
  }
}

}  // namespace tbr::cli

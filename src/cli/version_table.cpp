/*
 * Compares the installed versions with those of the package and shows the result as a table, an
 * update plan or a single word. The comparisons go through VersionValue, which turns a text into a
 * number, with 0 for one that does not parse. JudgeRewrite builds on AnyComponentNeedsUpdate to
 * decide which option would be needed to write anyway, and PrintUpdatePlan puts that option into
 * its marks.
 */
#include "cli/version_table.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "app/ui_strings.h"
#include "cli/cli_context.h"
#include "cli/text_format.h"
#include "firmware/image_format.h"
#include "workflow/updater_controller.h"
#include "workflow/version_text.h"

namespace tbr::cli {
namespace {

constexpr int kNameColumns = 9;  // "1 UAMC" and the heading above it
constexpr int kVersionColumns = 9;

// A version text as a terminal shows it: the device's and the package's bytes may be
// anything.
std::string Shown(const std::string& version) {
  // The dash keeps the column visibly filled when there is no version text.
  return version.empty() ? "-" : PrintableText(version);
}

std::string KindLabel(int kind) {
  return std::to_string(kind) + " " + ComponentName(kind);
}

}  // namespace

std::int32_t VersionValue(const std::string& utf8) {
  // Version texts that parse are ASCII; anything else parses to 0 either way.
  return ParseVersionText(std::wstring(utf8.begin(), utf8.end()));
}

void PrintVersionTable(std::ostream& out, const UpdaterController& controller,
                       UiLanguage language) {
  // The constants are minimum widths: a translated heading of 12 columns widens its whole column
  // to 12, so the rows below still line up. DisplayWidth is used because a heading may hold wide
  // characters.
  const int nameColumns =
      std::max(kNameColumns, DisplayWidth(ConsoleText(kTextCliComponent, language)));
  const int versionColumns =
      std::max(kVersionColumns, DisplayWidth(ConsoleText(kTextCliInstalled, language)));
  out << "  " << PadToWidth(ConsoleText(kTextCliComponent, language), nameColumns) << "  "
      << PadToWidth(ConsoleText(kTextCliInstalled, language), versionColumns) << "  "
      << ConsoleText(kTextCliPackage, language) << "\n";
  for (int kind = 0; kind < kComponentKindCount; ++kind) {
    out << "  " << PadToWidth(KindLabel(kind), nameColumns) << "  "
        << PadToWidth(Shown(controller.InstalledVersion(kind)), versionColumns) << "  "
        << Shown(controller.PackageVersion(kind)) << "\n";
  }
}

void PrintUpdatePlan(std::ostream& out, const UpdaterController& controller, UiLanguage language) {
  const int nameColumns =
      std::max(kNameColumns, DisplayWidth(ConsoleText(kTextCliComponent, language)));
  out << "  " << PadToWidth(ConsoleText(kTextCliComponent, language), nameColumns) << "  "
      << ConsoleText(kTextCliInstalled, language) << " -> "
      << ConsoleText(kTextCliPackage, language) << "\n";
  // Judged once for the whole plan, not per row. If one component is the same and another older,
  // both marks name --allow-older, since that is the option the complete set calls for.
  const Rewrite rewrite = JudgeRewrite(controller);
  for (int kind = 0; kind < kComponentKindCount; ++kind) {
    // Components without a filled slot are not part of the update, so they get no row.
    if (!controller.SlotFilled(kind))
      continue;
    const std::string installed = controller.InstalledVersion(kind);
    const std::string package = controller.PackageVersion(kind);
    const std::int32_t have = VersionValue(installed);
    const std::int32_t offered = VersionValue(package);
    // Marked only where the comparison can tell: a text that is no version tells nothing.
    // With nothing to update, the mark names the option that writes anyway.
    std::string mark;
    // A component that will be updated gets no mark. For equal versions with nothing to update,
    // the English mark names --reinstall; if another component needs the update, the mark stands
    // without an option.
    if (offered != 0 && !NeedsUpdate(have, offered)) {
      mark = "  (" + ConsoleText(have == offered ? kTextCliSame : kTextCliOlder, language);
      if (rewrite != Rewrite::kNotNeeded)
        mark += std::string(", ") + RewriteOption(rewrite);
      mark += ")";
    }
    out << "  " << PadToWidth(KindLabel(kind), nameColumns) << "  " << Shown(installed) << " -> "
        << Shown(package) << mark << "\n";
  }
}

bool AnyComponentNeedsUpdate(const UpdaterController& controller) {
  for (int kind = 0; kind < kComponentKindCount; ++kind) {
    if (controller.SlotFilled(kind) && NeedsUpdate(VersionValue(controller.InstalledVersion(kind)),
                                                   VersionValue(controller.PackageVersion(kind))))
      return true;
  }
  return false;
}

// Returns fixed words that do not depend on the user's language. The package's version is tested
// for 0 first, so a text that does not parse is reported as unknown and never as older.
const char* VersionChange(const std::string& installed, const std::string& package) {
  const std::int32_t have = VersionValue(installed);
  const std::int32_t offered = VersionValue(package);
  if (offered == 0)
    return "unknown";
  if (NeedsUpdate(have, offered))
    return "newer";
  return have == offered ? "same" : "older";
}

Rewrite JudgeRewrite(const UpdaterController& controller) {
  // This must come first: the loop below tests only for inequality, so a newer package version
  // would otherwise be judged as older.
  if (AnyComponentNeedsUpdate(controller))
    return Rewrite::kNotNeeded;
  // One differing filled slot is enough for kOlder. kSame means that every filled slot has equal
  // values, which also holds when no slot is filled.
  for (int kind = 0; kind < kComponentKindCount; ++kind) {
    if (controller.SlotFilled(kind) && VersionValue(controller.InstalledVersion(kind)) !=
                                           VersionValue(controller.PackageVersion(kind)))
      return Rewrite::kOlder;
  }
  return Rewrite::kSame;
}

const char* RewriteOption(Rewrite rewrite) {
  switch (rewrite) {
    case Rewrite::kSame:
      return "--reinstall";
    case Rewrite::kOlder:
      return "--allow-older";
    // kNotNeeded ends here: an empty string, not null, so the result can be appended to a text.
    default:
      return "";
  }
}

}  // namespace tbr::cli

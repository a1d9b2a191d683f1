#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/ui_language.h"
#include "workflow/update_verification.h"

namespace tbr {
class UpdaterController;
}

namespace tbr::cli {

// A version text as the comparisons of the workflow read it.
std::int32_t VersionValue(const std::string& utf8);

// Every component: the version on the device and the one in the package ("-" for none),
// under headings in `language`.
void PrintVersionTable(std::ostream& out, const UpdaterController& controller, UiLanguage language);

// What an update will write: one line per component in the package, installed version
// -> package version, marked when the package's is older than (or the same as) the
// device's.
void PrintUpdatePlan(std::ostream& out, const UpdaterController& controller, UiLanguage language);

// True when some component of the package needs the update, by the comparison of Start.
bool AnyComponentNeedsUpdate(const UpdaterController& controller);

// How a component's package version compares with the installed one, by Start's
// comparison: "newer" (it needs the update), "same", "older", or "unknown" when the
// package's text is no version.
const char* VersionChange(const std::string& installed, const std::string& package);

// What writing the package would do when no component needs the update: write the same
// versions again (--reinstall) or put an older one over a newer (--allow-older).
enum class Rewrite { kNotNeeded, kSame, kOlder };
Rewrite JudgeRewrite(const UpdaterController& controller);
// The option that writes anyway ("" for kNotNeeded).
const char* RewriteOption(Rewrite rewrite);

}  // namespace tbr::cli

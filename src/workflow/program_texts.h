#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/product_data.h"
#include "app/ui_language.h"

namespace tbr {

// The texts of --help and --version of the three programs, in one place.

// --version: "PROGRAM (NAME VERSION)" and the device's USB IDs, one to a line.
std::string VersionText(std::string_view program, const ProductData& product);

// --help of the desktop application (both views): `rigUsage` is the test rig's part
// ("" without the rig); with `deferredSignals` it tells how SIGTERM and SIGHUP wait for
// a running update (where there are such signals).
std::string DesktopUsage(std::string_view rigUsage, bool deferredSignals);

// A string-table text for a terminal, in this platform's wording (app/platform_texts.h):
// its CR LF line ends become LF.
std::string TerminalText(int textId, UiLanguage language);

// An exit code of the command-line tool and the string-table text of what it means.
struct ExitCodeText {
  int code;
  int textId;
};

// --help of the command-line tool in `language`: `rigLines` are the test rig's option
// lines (none without the rig), `exitCodes` the table of its exit codes.
std::string CliHelp(UiLanguage language, std::span<const std::string_view> rigLines,
                    std::span<const ExitCodeText> exitCodes);

}  // namespace tbr

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui_language.h"
#include "common/file_io.h"
#include "firmware/package.h"
#include "trust/signature_verdict.h"

namespace tbr {

// A package file from outside the program (named with --package or dropped on a window):
// its signature verified right after it was read, then parsed. Only an accepted one may be
// written; the built-in package never comes this way.
struct OutsidePackage {
  // Parsed whenever the file could be read, so that `info` can show what it holds.
  std::shared_ptr<const Package> package;
  // The verdict on FILE.minisig, once the file was read.
  std::optional<SignatureVerdict> signature;
  // Why it may not be written ("" when it may): why it cannot be read (as the file reader
  // says it), or why its signature is refused (in the user's language).
  std::string refusal;

  bool Accepted() const { return package != nullptr && refusal.empty(); }
};

// Verifies and parses `bytes`, as read from `path`.
OutsidePackage AcceptOutsidePackage(const std::string& path, std::vector<std::uint8_t> bytes,
                                    UiLanguage language);

// Reads `path` (a regular file of at most `maxBytes`), then as AcceptOutsidePackage.
OutsidePackage ReadOutsidePackage(const std::string& path, UiLanguage language,
                                  std::uint64_t maxBytes = kMaxInputFile);

// Why a signature is refused, in `language` ("" for a trusted one).
std::string SignatureRefusalText(const SignatureVerdict& verdict, const std::string& path,
                                 UiLanguage language);

}  // namespace tbr

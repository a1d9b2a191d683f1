#pragma once

#include <array>
#include <optional>
#include <string>

#include "cli/cli_context.h"

namespace tbr::cli {

class ControllerSession;
class ProgressDisplay;

struct Verification {
  bool verified = false;
  // The six versions read after the update; nothing when they could not be read.
  std::optional<std::array<std::string, 6>> installed;
  std::string problem;         // in the user's language
  std::string problemEnglish;  // for the JSON line
};

// After an update whose writing succeeded: waits (bounded by the same wait the update uses
// for update mode) for the device in normal mode, reads its versions and compares every
// written component with the package, by the comparison Start uses. A signal ends the
// wait: the versions are then not compared.
Verification VerifyUpdate(ControllerSession& session, const CliContext& context,
                          ProgressDisplay& progress);

}  // namespace tbr::cli

/*
 * Turns the measurement options into a mode and a unit count, then into the driver that plays the
 * user. Take sees one argument at a time, so conflicts are left to Check, which needs all
 * arguments read.
 */
#include "ui/test_rig.h"

#include "ui/unattended_run.h"

namespace tbr {

bool AppRigOptions::Take(std::string_view arg) {
  // The last of the two given counts.
  if (arg == "--exit-when-ready") {
    // Kept as an int because the header does not know the enum; kOff must stay 0, which Check and
    // MakeDriver read as no mode.
    mode_ = static_cast<int>(UnattendedMode::kExitWhenReady);
  } else if (arg == "--exit-after-update") {
    mode_ = static_cast<int>(UnattendedMode::kExitAfterUpdate);
  } else if (arg.starts_with("--sim-units=")) {
    // Kept as text, without a range check: "--sim-units=4" stores "4", and "--sim-units=" counts
    // as not given.
    unitCount_ = std::string(arg.substr(arg.find('=') + 1));
  } else {
    return false;
  }
  return true;
}

const char* AppRigOptions::Usage() {
  return "For measurements, only with --simulate (the license is shown and accepted by the\n"
         "program itself):\n"
         "  --exit-when-ready    end with 0 once the main window is ready\n"
         "  --exit-after-update  press Start, accept what is asked, and end once the update\n"
         "                       is done: 0 when it succeeded, 1 when it failed\n"
         "(the last of these two options given counts)\n"
         "  --sim-units=N        N simulated units (1 to 16), each with its own id and memory\n";
}

std::optional<std::string> AppRigOptions::Check(bool simulated) const {
  // Nobody accepts the license for a real device but its user.
  if (mode_ != 0 && !simulated)
    return "--exit-when-ready and --exit-after-update need --simulate";
  if (!unitCount_.empty() && !simulated)
    return "--sim-units needs --simulate";
  return std::nullopt;
}

std::unique_ptr<AppDriver> AppRigOptions::MakeDriver() const {
  if (mode_ == 0)
    return nullptr;
  return std::make_unique<UnattendedRun>(static_cast<UnattendedMode>(mode_));
}

}  // namespace tbr

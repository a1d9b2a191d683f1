#pragma once

#include "app/ui_strings.h"
#include "workflow/program_texts.h"

namespace tbr::cli {

// The command-line updater's exit codes: the only place they are declared. --help prints
// kExitCodes; the README and the man page list the same.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,          // the update failed or did not verify, the device command gave a
                            // result other than 0, or `info` found the package not whole
  kExitUsage = 2,           // bad arguments, or a package file that cannot be used
  kExitNoDevice = 3,        // no device, or it cannot be opened
  kExitAlreadyRunning = 4,  // another updater holds the single-instance marker
  kExitNotStarted = 5,      // not confirmed (or no terminal and no --yes): nothing written
  kExitNothingToDo = 6,     // the device has the package's versions, or newer: nothing written
  kExitSeveralUnits = 7,    // several units attached and no --device chose one: nothing written
  kExitLowBattery = 8,      // on a nearly empty battery without --ignore-power: nothing written
  kExitInterrupted = 130,   // a signal came before anything was written
};

inline constexpr ExitCodeText kExitCodes[] = {
    {kExitOk, kTextCliExitOk},
    {kExitFailed, kTextCliExitFailed},
    {kExitUsage, kTextCliExitUsage},
    {kExitNoDevice, kTextCliExitNoDevice},
    {kExitAlreadyRunning, kTextCliExitAlreadyRunning},
    {kExitNotStarted, kTextCliExitNotStarted},
    {kExitNothingToDo, kTextCliExitNothingToDo},
    {kExitSeveralUnits, kTextCliExitSeveralUnits},
    {kExitLowBattery, kTextCliExitLowBattery},
    {kExitInterrupted, kTextCliExitInterrupted},
};

}  // namespace tbr::cli

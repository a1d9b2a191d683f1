#pragma once

namespace tbr::cli {

// The command-line updater's exit codes; the README and the man page list them.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,          // the update or the device command failed (ResultCode printed)
  kExitUsage = 2,           // bad arguments, or a package file that cannot be used
  kExitNoDevice = 3,        // no device, or it cannot be opened
  kExitAlreadyRunning = 4,  // another updater holds the single-instance marker
  kExitNotStarted = 5,      // "No update needed" was not confirmed: nothing written
  kExitInterrupted = 130,   // interrupted before anything was written
};

}  // namespace tbr::cli

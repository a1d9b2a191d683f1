#pragma once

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
  kExitInterrupted = 130,   // a signal came before anything was written
};

struct ExitCodeMeaning {
  ExitCode code;
  const char* meaning;
};

inline constexpr ExitCodeMeaning kExitCodes[] = {
    {kExitOk, "success (an update: written, and the device reports the package's versions)"},
    {kExitFailed,
     "the update failed or the device does not report the package's versions after it; the "
     "device command gave a result other than 0; 'info': the package is not whole"},
    {kExitUsage, "bad arguments, or a package file that cannot be used"},
    {kExitNoDevice, "no device, or it cannot be opened (see the udev rule)"},
    {kExitAlreadyRunning, "another updater is running"},
    {kExitNotStarted,
     "not confirmed, or no terminal to ask and no --yes given: nothing was written"},
    {kExitInterrupted,
     "SIGINT, SIGTERM, SIGHUP or SIGQUIT before anything was written (nothing was sent that "
     "changes the device)"},
};

}  // namespace tbr::cli

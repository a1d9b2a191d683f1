#pragma once

namespace tbr {

// How the desktop application ends: its process exit codes, in one table.
enum DesktopExitCode : int {
  kExitUpdated = 0,           // an unattended run's update, or a deferred session end's, succeeded
  kExitUpdateFailed = 1,      // that update failed
  kExitClosed = 2,            // closed, cancelled, or the license was declined
  kExitFailed = 3,            // start-up or the start of an update failed; a refused --package
  kExitAlreadyRunning = 4,    // another instance runs (message 5000)
  kExitNoInstanceMarker = 5,  // the single-instance marker cannot be had
  kExitUsage = 64,            // bad command line
};

}  // namespace tbr

#pragma once

// kWatchedSignals, one header per platform (cli/linux/, cli/windows/).
#include "cli/watched_signals.h"

namespace tbr::cli {

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT for as long as it lives and counts them
// instead of ending the process: an update must never be cut off halfway, whether the
// user pressed Ctrl+C, the terminal closed or a session ended. SIGPIPE is ignored, so a
// reader that went away makes writes fail (and the output is dropped) instead of ending
// the process. The count is sticky from the start of the process: create the watch first
// thing in main, and a signal that came before any check is still seen by it. A signal
// may be delivered to any thread, so waits on the main thread are bounded and check the
// count after each wait.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Signals received since the process began.
  int Count() const;
  // The number of the last signal received (0 before any).
  int LastSignal() const;
  // How many times signal `number` (one of kWatchedSignals) has come.
  int CountOf(int number) const;
};

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"; "signal" for any other number: the name in
// JSON output.
const char* SignalName(int number);
// The name in a line a person reads: the signal's name on Linux; on Windows what the
// user did ("Ctrl+C", "Ctrl+Break", "Close or shutdown").
const char* SignalText(int number);

}  // namespace tbr::cli

#pragma once

#include "common/timing.h"

namespace tbr::test {

// Every wait that passes in a working run (probes, the countdown, polls) shrunk to about
// a millisecond. The waits that end only when something fails (a device that does not
// answer or does not come back, a thread that does not stop) keep bounds that a loaded
// machine never reaches in a passing test.
inline Timing FastTiming() {
  Timing t = Timing::Shrunk(500);
  const Timing production = Timing::Production();
  t.reportWrite = production.reportWrite;
  t.defaultCommand = production.defaultCommand;
  t.commandTimeoutDivisor = 1;
  t.waitUpdateMode = Millis{10000};
  t.waitUpdateModeAgain = Millis{1000};
  t.threadStop = Millis{10000};
  return t;
}

// For conversations that test a time-out: every command time-out a few milliseconds.
// Requests that the device answers must then not depend on these (wait without a bound).
inline Timing TimeoutTiming() {
  return Timing::Shrunk(1000);
}

}  // namespace tbr::test

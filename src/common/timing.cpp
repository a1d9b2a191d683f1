/*
 * Divides time-outs by a whole number, never going below 1 ms.
 */
#include "common/timing.h"

#include <algorithm>

namespace tbr {

namespace {

Millis Divide(Millis value, int divisor) {
  // A divisor below 1 counts as 1. 5 ms divided by 10 gives 0, which is raised to 1 ms.
  return std::max(Millis{1}, value / std::max(1, divisor));
}

}  // namespace

Millis Timing::Command(Millis nominal) const {
  const Millis divided = Divide(nominal, commandTimeoutDivisor);
  return commandTimeoutCap > Millis{0} ? std::min(divided, commandTimeoutCap) : divided;
}

Timing Timing::Shrunk(int divisor) {
  Timing t;
  t.probeInterval = Divide(t.probeInterval, divisor);
  t.reportWrite = Divide(t.reportWrite, divisor);
  t.defaultCommand = Divide(t.defaultCommand, divisor);
  t.countdownStep = Divide(t.countdownStep, divisor);
  t.waitUpdateMode = Divide(t.waitUpdateMode, divisor);
  t.waitUpdateModeAgain = Divide(t.waitUpdateModeAgain, divisor);
  t.updateModePoll = Divide(t.updateModePoll, divisor);
  t.threadStop = Divide(t.threadStop, divisor);
  // Only stored here: Command() applies it later, so 5,000 ms with divisor 100 becomes 50 ms.
  t.commandTimeoutDivisor = divisor;
  return t;
}

}  // namespace tbr

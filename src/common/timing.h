#pragma once

#include <chrono>

namespace tbr {

using Millis = std::chrono::milliseconds;

// Every duration the product fixes, in one place. Objects that wait take a Timing at
// construction, so tests can shrink it; production uses Timing::Production().
struct Timing {
  Millis probeInterval{200};         // device watcher probe period
  Millis reportWrite{500};           // one HID report write
  Millis defaultCommand{5000};       // default command response time-out
  Millis countdownStep{500};         // 20 steps make the 10 s countdown before writing
  Millis waitUpdateMode{120000};     // wait for the device to re-appear in update mode
  Millis waitUpdateModeAgain{5000};  // the same wait once more, after the countdown
  Millis updateModePoll{200};        // how often those waits test
  Millis threadStop{20000};          // stopping a worker thread
  // One question to logind or UPower (sleep block, power state). Not shrunk for tests:
  // their bus answers at once or not at all, and a shrunk limit would only make a slow
  // answer look like none.
  Millis systemBusCall{5000};

  // Command time-outs come from the command rows (5,000 ms up to 391,500 ms); tests
  // divide them all by this factor.
  int commandTimeoutDivisor = 1;
  // The longest command time-out after the division; zero for no limit (production).
  // Tests against a device that answers at once set it, so that an unanswered closing
  // request does not cost them the transfer's long time-outs.
  Millis commandTimeoutCap{0};

  // The time-out to apply for a command row's nominal time-out (divided, then capped).
  Millis Command(Millis nominal) const;

  static Timing Production() { return Timing{}; }
  // Every duration divided by `divisor` (at least 1 ms each): for tests.
  static Timing Shrunk(int divisor);
};

}  // namespace tbr

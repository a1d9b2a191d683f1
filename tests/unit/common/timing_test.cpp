/*
 * Pins the production durations, and the rules by which Shrunk and the command cap shorten them
 * for quick runs.
 */
#include "common/timing.h"

#include <gtest/gtest.h>

namespace tbr {
namespace {

TEST(Timing, ProductionKeepsTheFixedDurations) {
  const Timing t = Timing::Production();
  EXPECT_EQ(t.probeInterval, Millis{200});
  EXPECT_EQ(t.reportWrite, Millis{500});
  EXPECT_EQ(t.defaultCommand, Millis{5000});
  EXPECT_EQ(t.countdownStep * 20, Millis{10000});
  EXPECT_EQ(t.waitUpdateMode, Millis{120000});
  // 601 and 26 sleeps of 200 ms before the countdown and after it.
  EXPECT_EQ(t.waitUpdateMode / t.updateModePoll + 1, 601);
  EXPECT_EQ(t.waitUpdateModeAgain / t.updateModePoll + 1, 26);
  EXPECT_EQ(t.threadStop, Millis{20000});
  EXPECT_EQ(t.Command(Millis{391500}), Millis{391500});
}

TEST(Timing, ShrunkDividesEveryDurationButNeverToZero) {
  const Timing t = Timing::Shrunk(1000);
  EXPECT_EQ(t.probeInterval, Millis{1});
  EXPECT_EQ(t.waitUpdateMode, Millis{120});
  // 391500 / 1000 is cut down to 391, while 100 / 1000 would give 0 and is raised to 1 ms.
  EXPECT_EQ(t.Command(Millis{391500}), Millis{391});
  EXPECT_EQ(t.Command(Millis{100}), Millis{1});
}

TEST(Timing, TheCapLimitsOnlyTheLongerCommandTimeOuts) {
  Timing t = Timing::Shrunk(20);
  t.commandTimeoutCap = Millis{250};
  // The cap applies after the division by 20: 19575 drops to 250, 5000 gives exactly 250, and 2000
  // gives 100, below the cap.
  EXPECT_EQ(t.Command(Millis{391500}), Millis{250});
  EXPECT_EQ(t.Command(Millis{5000}), Millis{250});
  EXPECT_EQ(t.Command(Millis{2000}), Millis{100});
}

}  // namespace
}  // namespace tbr

/*
 * Checks that a set event stays set for later waits until it is reset, and that setting it
 * releases another thread.
 */
#include "common/manual_reset_event.h"
#include "common/timing.h"

#include <gtest/gtest.h>

#include <thread>

namespace tbr {
namespace {

TEST(ManualResetEvent, StaysSignalledUntilReset) {
  ManualResetEvent event;
  EXPECT_FALSE(event.WaitFor(Millis{0}));
  event.Set();
  EXPECT_TRUE(event.WaitFor(Millis{0}));
  EXPECT_TRUE(event.WaitFor(Millis{0}));  // a wait does not consume the signal
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.WaitFor(Millis{1}));
}

TEST(ManualResetEvent, WakesAWaiterOnAnotherThread) {
  ManualResetEvent event;
  std::thread setter([&] { event.Set(); });
  // Passes whichever thread runs first, because a signal set before the wait begins is kept.
  event.Wait();
  setter.join();
  EXPECT_TRUE(event.IsSet());
}

}  // namespace
}  // namespace tbr

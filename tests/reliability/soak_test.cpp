// The soak: many consecutive updates in one process, each through a fresh controller,
// with a seeded random fault before every fourth one. Afterwards the process's open
// descriptors, threads and heap are back at their level after the first update.
//
// TBR_SOAK_UPDATES sets the number of updates (200), TBR_SOAK_SEED the seed (printed).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include "link/result_code.h"
#include "update_bench.h"

namespace tbr::reliability {
namespace {

// Faults that a device can show in any phase of an update.
const char* const kSoakFaults[] = {
    "drop code=0x0006 skip=2",
    "status code=0x0001 param=0 value=0x12 times=4",
    "unplug at=switch",
    "no-return",
    "return-normal",
    "reject-start times=3",
    "drop code=0x0900",
    "reject-block block=1 times=5",
    "drop code=0x0901 block=2",
    "late code=0x0901 block=1",
    "wrong-length code=0x0901 block=0",
    "last-block-result value=1",
    "unplug at=block block=1",
    "closing-timeout times=1",
    "unplug at=closing",
    "burst type=garbage count=40 code=0x0901",
    "burst type=stream count=20 code=0x0900",
    "unplug code=0x0001 param=1",
};

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::atoi(text) : fallback;
}

TEST(Soak, ManyUpdatesWithSeededFaultsLeaveNothingBehind) {
  const int updates = EnvInt("TBR_SOAK_UPDATES", 200);
  const auto seed = static_cast<std::uint32_t>(
      EnvInt("TBR_SOAK_SEED", static_cast<int>(std::random_device{}() & 0x7FFFFFFF)));
  std::cout << "soak: " << updates << " updates, seed " << seed << " (TBR_SOAK_SEED=" << seed
            << " repeats this run)\n";
  std::mt19937 random(seed);
  const Bytes package = SmallPackage("1.07");

  auto device = std::make_unique<UpdateBench>();
  int fdsAfterFirst = 0;
  int threadsAfterFirst = 0;
  std::size_t heapAfterFirst = 0;
  int succeeded = 0;
  int faulted = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < updates; ++i) {
    SCOPED_TRACE("update " + std::to_string(i + 1) + ", seed " + std::to_string(seed));
    RunOutcome run;
    if (i % 4 == 3) {
      // A device with one random fault, as if the cable, the device or its firmware
      // misbehaved this time; the next update goes to the healthy device again.
      const char* fault = kSoakFaults[random() % std::size(kSoakFaults)];
      ++faulted;
      UpdateBench faulty(fault);
      run = faulty.Run(package);
      EXPECT_EQ(run.failure, "") << fault;
    } else {
      run = device->Run(package);
      EXPECT_EQ(run.failure, "");
      EXPECT_TRUE(run.updated);
      EXPECT_EQ(run.result, kResultOk);
      // The device's record grows with every update; only the host is measured.
      device->Device().ClearTranscript();
    }
    succeeded += run.updated && run.result == kResultOk ? 1 : 0;
    ASSERT_FALSE(run.hung);
    if (i == 0) {
      fdsAfterFirst = OpenFdCount();
      threadsAfterFirst = ThreadCount();
      heapAfterFirst = HeapInUse();
    }
  }
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // Detached workers that signalled their end may take a moment to leave the kernel.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() > threadsAfterFirst && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int fds = OpenFdCount();
  const int threads = ThreadCount();
  const std::size_t heap = HeapInUse();
  std::cout << "soak: " << succeeded << " of " << updates << " updates succeeded, " << faulted
            << " with a fault, in " << seconds << " s\n"
            << "soak: after the first update " << fdsAfterFirst << " fds, " << threadsAfterFirst
            << " threads, " << heapAfterFirst << " heap bytes; at the end " << fds << " fds, "
            << threads << " threads, " << heap << " heap bytes\n";
  EXPECT_EQ(fds, fdsAfterFirst);
  EXPECT_EQ(threads, threadsAfterFirst);
  // The allocator keeps some slack; a leak of even a few hundred bytes per update shows.
  EXPECT_LT(heap, heapAfterFirst + 64 * 1024);
}

}  // namespace
}  // namespace tbr::reliability

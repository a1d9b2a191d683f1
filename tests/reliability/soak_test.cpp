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
#include <optional>
#include <random>
#include <thread>

#include "link/result_code.h"
#include "live_heap.h"
#include "sim/fault_plan.h"
#include "sim/in_process_backend.h"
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

// How far the live heap may stand above its level after the first update at the end.
constexpr std::size_t kLiveBlocksSlack = 8;
constexpr std::size_t kLiveBytesSlack = 2048;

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
  // The simulator's plan parser builds its keyword tables on first use; build them all
  // now, so that the first fault of each kind is not taken for growth of the host.
  for (const char* fault : kSoakFaults)
    ASSERT_EQ(sim::FaultPlan{}.Parse(fault), std::nullopt) << fault;

  auto device = std::make_unique<UpdateBench>();
  int fdsAfterFirst = 0;
  int threadsAfterFirst = 0;
  std::size_t heapAfterFirst = 0;
  LiveHeap liveAfterFirst;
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
      if (std::getenv("TBR_SOAK_TRACE"))
        std::cout << "fault " << fault << "\n";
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
    if (std::getenv("TBR_SOAK_TRACE")) {
      const LiveHeap live = CurrentLiveHeap();
      std::cout << "trace " << i + 1 << " " << live.blocks << " " << live.bytes << " "
                << HeapInUse() << "\n";
    }
    ASSERT_FALSE(run.hung);
    if (i == 0) {
      fdsAfterFirst = OpenFdCount();
      threadsAfterFirst = ThreadCount();
      heapAfterFirst = HeapInUse();
      liveAfterFirst = CurrentLiveHeap();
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
  const LiveHeap live = CurrentLiveHeap();
  std::cout << "soak: " << succeeded << " of " << updates << " updates succeeded, " << faulted
            << " with a fault, in " << seconds << " s\n"
            << "soak: after the first update " << fdsAfterFirst << " fds, " << threadsAfterFirst
            << " threads, " << liveAfterFirst.blocks << " live blocks of " << liveAfterFirst.bytes
            << " bytes (allocator: " << heapAfterFirst << " bytes in use)\n"
            << "soak: at the end " << fds << " fds, " << threads << " threads, " << live.blocks
            << " live blocks of " << live.bytes << " bytes (allocator: " << heap
            << " bytes in use)\n";
  EXPECT_EQ(fds, fdsAfterFirst);
  EXPECT_EQ(threads, threadsAfterFirst);
  // What the program holds is back at its level (the level includes the first run's
  // outcome record, gone at the end). The slack absorbs a worker's last free on its way
  // out and a long-lived container of the bench whose capacity the busiest run set; a
  // leak of one block in every fourth update already exceeds it. The
  // allocator's own figure is printed but not held to a level: it counts the free blocks
  // its thread caches keep as in use, and drifts with them.
  EXPECT_LE(live.blocks, liveAfterFirst.blocks + kLiveBlocksSlack);
  EXPECT_LE(live.bytes, liveAfterFirst.bytes + kLiveBytesSlack);
}

// The watcher opens the device at every probe while nothing else happens on the bus, as
// in a simulated session left alone: the device keeps nothing of the closed handles.
TEST(Soak, AnIdleDeviceOpenedAgainAndAgainHoldsNoMoreMemory) {
  auto device = std::make_shared<sim::SimulatedDevice>(sim::DeviceConfig{},
                                                       std::make_shared<sim::ManualSimClock>());
  sim::InProcessBackend backend(device);
  const auto probe = [&] {
    const std::vector<HidInterfaceInfo> found = backend.Enumerate();
    return found.size() == 1 && backend.Open(found[0], nullptr) != nullptr;
  };
  ASSERT_TRUE(probe());
  const LiveHeap before = CurrentLiveHeap();
  int opened = 0;
  for (int i = 0; i < 1000; ++i)
    opened += probe() ? 1 : 0;
  const LiveHeap after = CurrentLiveHeap();
  EXPECT_EQ(opened, 1000);
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.bytes, before.bytes);
}

}  // namespace
}  // namespace tbr::reliability

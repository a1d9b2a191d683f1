#include "workflow/device_watcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "link/fake_hid_backend.h"
#include "recording_sink.h"
#include "workflow/device_state.h"

namespace tbr {
namespace {

using test::RecordingSink;

using Values = std::vector<std::intptr_t>;

struct DeviceWatcherTest : ::testing::Test {
  FakeHidBackend backend;
  RecordingSink sink;
  std::shared_ptr<CDeviceWatcher> watcher =
      std::make_shared<CDeviceWatcher>(Timing::Shrunk(200), &backend);

  ~DeviceWatcherTest() override { watcher->Shutdown(); }

  void Start() { ASSERT_TRUE(StartDeviceWatcher(*watcher, OnDeviceStateChanged, &sink)); }
  Values States() const { return sink.Values(kMsgDeviceState); }
  // Lets the watcher run `probes` more probes (each enumerates at least once).
  void LetProbesRun(int probes) {
    const int target = backend.EnumerateCount() + probes;
    while (backend.EnumerateCount() < target)
      std::this_thread::yield();
  }
};

TEST_F(DeviceWatcherTest, AbsentDeviceIsReportedOnceAsZero) {
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 1));
  LetProbesRun(10);
  EXPECT_EQ(States(), Values{0});
  EXPECT_EQ(DeviceState().load(), 0);
}

TEST_F(DeviceWatcherTest, AttachAndModeChangeAreReportedInOrder) {
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 1));
  FakeHidInterface& normal = backend.Add(kUsbVendorId, kProductIdNormal);
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 2));
  EXPECT_EQ(DeviceState().load(), 1);

  // The device leaves normal mode and re-appears at once in update mode: still 0 first.
  backend.Add(kUsbVendorId, kProductIdUpdate);
  backend.Remove(normal);
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 4));
  EXPECT_EQ(States(), (Values{0, 1, 0, 2}));
  EXPECT_EQ(DeviceState().load(), 2);
}

TEST_F(DeviceWatcherTest, DeviceFoundAtFirstProbeIsReportedAtOnceThenUnplugGivesZero) {
  FakeHidInterface& update = backend.Add(kUsbVendorId, kProductIdUpdate);
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 1));
  update.Unplug();
  backend.Remove(update);
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 2));
  EXPECT_EQ(States(), (Values{2, 0}));
}

TEST_F(DeviceWatcherTest, SecondStartChangesNothing) {
  backend.Add(kUsbVendorId, kProductIdNormal);
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 1));
  RecordingSink other;
  EXPECT_FALSE(StartDeviceWatcher(*watcher, OnDeviceStateChanged, &other));
  EXPECT_EQ(DeviceState().load(), 1);
  EXPECT_TRUE(watcher->HoldsThread());
}

TEST_F(DeviceWatcherTest, ShutdownLeavesZeroAndReportsNothingFurther) {
  FakeHidInterface& normal = backend.Add(kUsbVendorId, kProductIdNormal);
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 1));
  watcher->Shutdown();
  EXPECT_FALSE(watcher->HoldsThread());
  EXPECT_EQ(DeviceState().load(), 0);
  backend.Remove(normal);
  backend.Add(kUsbVendorId, kProductIdUpdate);
  EXPECT_EQ(States(), Values{1});
  // Started again, it reports from "not yet known".
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 2));
  EXPECT_EQ(States(), (Values{1, 2}));
}

}  // namespace
}  // namespace tbr

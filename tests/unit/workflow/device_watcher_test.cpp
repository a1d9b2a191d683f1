/*
 * Runs the device watcher against a fake HID backend and checks which messages it posts and in
 * what order. Tests change the backend's interfaces while the watcher's thread probes them, wait
 * on the recording sink for a number of messages, and then compare the whole sequence. State 0
 * stands for no usable device, 1 for normal mode and 2 for update mode; access problems and unit
 * counts travel as messages of their own. AccessProblemRun, which decides when a refused open is
 * worth reporting, is also tested alone, without a thread.
 */
#include "workflow/device_watcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "fake_hid_backend.h"
#include "hid/unit_filter_backend.h"
#include "recording_sink.h"
#include "workflow/device_state.h"

namespace tbr {
namespace {

using test::RecordingSink;

using Values = std::vector<std::intptr_t>;

struct DeviceWatcherTest : ::testing::Test {
  FakeHidBackend backend;
  RecordingSink sink;
  // Declared after the backend and the sink, whose addresses its thread uses, so it is destroyed
  // before them.
  std::shared_ptr<CDeviceWatcher> watcher =
      std::make_shared<CDeviceWatcher>(Timing::Shrunk(200), &backend);

  // Stops the thread while the backend and the sink still exist, also when an ASSERT has ended the
  // test early.
  ~DeviceWatcherTest() override { watcher->Shutdown(); }

  void Start() {
    // Set before the start so that the first probes can already report through it.
    watcher->SetAccessCallback(OnDeviceAccessChanged, &sink);
    ASSERT_TRUE(StartDeviceWatcher(*watcher, OnDeviceStateChanged, &sink));
  }
  Values States() const { return sink.Values(kMsgDeviceState); }
  Values Access() const { return sink.Values(kMsgDeviceAccess); }
  // Lets the watcher run `probes` more probes (each enumerates at least once).
  void LetProbesRun(int probes) {
    // Counts enumerations, not probes: a probe that looks for both product IDs adds two, so a
    // target of 10 may be reached after five probes.
    const int target = backend.EnumerateCount() + probes;
    while (backend.EnumerateCount() < target)
      std::this_thread::yield();
  }
};

TEST_F(DeviceWatcherTest, AbsentDeviceIsReportedOnceAsZero) {
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 1));
  // Gives the watcher time to repeat itself; a second 0 would show up in the comparison below.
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
  // The update-mode interface is already present, so no probe finds the bus empty. The 0 between 1
  // and 2 must therefore come from the change of mode itself.
  backend.Remove(normal);
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 4));
  EXPECT_EQ(States(), (Values{0, 1, 0, 2}));
  EXPECT_EQ(DeviceState().load(), 2);
}

TEST_F(DeviceWatcherTest, DeviceFoundAtFirstProbeIsReportedAtOnceThenUnplugGivesZero) {
  // Present before the start, so the sequence begins with 2 and has no leading 0.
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
  // The watcher already holds a thread, so the start is refused and the state it has published
  // stays.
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
  // The shared state falls back to 0, but no message tells of it: the recorded states below are
  // still just the 1 from before.
  EXPECT_EQ(DeviceState().load(), 0);
  backend.Remove(normal);
  backend.Add(kUsbVendorId, kProductIdUpdate);
  EXPECT_EQ(States(), Values{1});
  // Started again, it reports from "not yet known".
  Start();
  // Normal mode was left while nobody was watching, so the restarted watcher posts 2 directly,
  // with no 0 before it.
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 2));
  EXPECT_EQ(States(), (Values{1, 2}));
}

constexpr auto kNone = DeviceAccessProblem::kNone;
constexpr auto kDenied = DeviceAccessProblem::kPermissionDenied;
constexpr auto kBusy = DeviceAccessProblem::kBusy;

TEST(AccessProblemRunTest, AProblemCountsAfterThreeProbesInARow) {
  const struct {
    const char* name;
    std::vector<DeviceAccessProblem> probes;
    DeviceAccessProblem shown;
    // How many of the probes made Observe report a change, not how many problems were seen.
    int changes;
  } cases[] = {
      {"two then opened", {kDenied, kDenied, kNone}, kNone, 0},
      {"three in a row", {kDenied, kDenied, kDenied}, kDenied, 1},
      {"more of the same change nothing", {kBusy, kBusy, kBusy, kBusy, kBusy}, kBusy, 1},
      {"changing reasons are no row", {kDenied, kDenied, kBusy, kBusy, kDenied, kDenied}, kNone, 0},
      {"gone at once when it opens", {kDenied, kDenied, kDenied, kNone}, kNone, 2},
      {"a new reason needs its own row", {kDenied, kDenied, kDenied, kBusy, kBusy}, kDenied, 1},
      {"and then takes over", {kDenied, kDenied, kDenied, kBusy, kBusy, kBusy}, kBusy, 2},
      {"a break restarts the count", {kBusy, kBusy, kNone, kBusy, kBusy}, kNone, 0},
  };
  for (const auto& c : cases) {
    AccessProblemRun run;
    int changes = 0;
    // Observe returns true when the shown problem changes. For three kDenied and then kNone, the
    // third call brings the problem up and the fourth takes it away at once, which makes 2
    // changes. Clearing needs no row of its own.
    for (const DeviceAccessProblem seen : c.probes)
      changes += run.Observe(seen) ? 1 : 0;
    EXPECT_EQ(run.Shown(), c.shown) << c.name;
    EXPECT_EQ(changes, c.changes) << c.name;
  }
}

TEST(AccessProblemRunTest, OnlyPermissionAndBusyAreAccessProblems) {
  EXPECT_EQ(AccessProblemOf(HidOpenError::kPermissionDenied), kDenied);
  EXPECT_EQ(AccessProblemOf(HidOpenError::kBusy), kBusy);
  // These errors map to kNone, so to the run they look like a probe without an access problem.
  for (const HidOpenError other : {HidOpenError::kNone, HidOpenError::kAbsent,
                                   HidOpenError::kDescriptorMismatch, HidOpenError::kOther}) {
    EXPECT_EQ(AccessProblemOf(other), kNone);
  }
}

// DeviceState stays 0 while the device cannot be opened; the problem is reported beside
// it, and cleared after the state change once the device opens.
TEST_F(DeviceWatcherTest, DeviceThatCannotBeOpenedIsReportedBesideStateZero) {
  FakeHidInterface& normal = backend.Add(kUsbVendorId, kProductIdNormal);
  normal.SetOpenError(HidOpenError::kPermissionDenied);
  Start();
  // The problem needs three refused probes, and by then the state 0 of the first one has been
  // posted, so both lists can be read now.
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceAccess, 1));
  EXPECT_EQ(States(), Values{0});
  EXPECT_EQ(Access(), Values{static_cast<std::intptr_t>(kDenied)});

  normal.SetOpenError(HidOpenError::kNone);
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceAccess, 2));
  // Waiting for the second access message is enough, since the state change is posted before it
  // and is therefore in this copy.
  const std::vector<test::Posted> all = sink.All();
  EXPECT_EQ(all.back(), (test::Posted{kMsgDeviceAccess, static_cast<std::intptr_t>(kNone)}));
  EXPECT_EQ(all[all.size() - 2], (test::Posted{kMsgDeviceState, 1}));
}

TEST_F(DeviceWatcherTest, TwoRefusedProbesBeforeTheNodeOpensReportNoProblem) {
  FakeHidInterface& update = backend.Add(kUsbVendorId, kProductIdUpdate);
  update.SetOpenError(HidOpenError::kPermissionDenied);
  // A refused probe enumerates twice (both product IDs): the third probe opens it.
  backend.SetEnumerateHook([&](int pass) {
    if (pass == 4)
      update.SetOpenError(HidOpenError::kNone);
  });
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 2));
  // Leaves time for a late access message, which would make the emptiness check below fail.
  LetProbesRun(5);
  EXPECT_EQ(States(), (Values{0, 2}));
  EXPECT_TRUE(Access().empty());
}

// Describes one interface of a unit. The path includes the product ID, so a unit has a different
// path in each mode, while unitId stays the same and ties the two together.
HidInterfaceInfo Unit(std::uint16_t productId, const std::string& unitId) {
  HidInterfaceInfo info;
  info.path = "/dev/" + unitId + "-" + std::to_string(productId);
  info.vendorId = kUsbVendorId;
  info.productId = productId;
  info.inputReportByteLength = kReportPayloadLength + 1;
  info.outputReportByteLength = kReportPayloadLength + 1;
  info.unitId = unitId;
  return info;
}

// Several units are told before the state of the same probe, each change of their count
// until one remains, and nothing while there is one or none.
TEST_F(DeviceWatcherTest, CountsOfSeveralUnitsComeBeforeTheState) {
  // Set before the start, because the count of 2 belongs to the very first probe.
  watcher->SetUnitCountCallback(OnUnitCountChanged, &sink);
  backend.Add(Unit(kProductIdNormal, "a"));
  FakeHidInterface& b = backend.Add(Unit(kProductIdUpdate, "b"));
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 1));
  EXPECT_EQ(sink.All().front(), (test::Posted{kMsgUnitCount, 2}));
  FakeHidInterface& c = backend.Add(Unit(kProductIdNormal, "c"));
  ASSERT_TRUE(sink.WaitFor(kMsgUnitCount, 2));
  backend.Remove(c);
  ASSERT_TRUE(sink.WaitFor(kMsgUnitCount, 3));
  backend.Remove(b);
  ASSERT_TRUE(sink.WaitFor(kMsgUnitCount, 4));
  LetProbesRun(6);
  // The last 1 is reported because the count came down from 2; a watcher that begins with a single
  // unit posts no count. The state stays 1 throughout, as unit "a" in normal mode decides it even
  // while "b" is in update mode.
  EXPECT_EQ(sink.Values(kMsgUnitCount), (Values{2, 3, 2, 1}));
  EXPECT_EQ(States(), Values{1});
}

// The case: a watcher over the chosen unit follows it into update mode while the
// other unit stays in normal mode, and a unit that comes back under another id is not it.
TEST(DeviceWatcherUnits, AWatcherOverOneUnitFollowsItAlone) {
  FakeHidBackend all;
  RecordingSink sink;
  // The watcher gets this filter as its backend, while the test goes on changing `all` underneath
  // it.
  UnitFilterBackend chosen(all, "b");
  auto watcher = std::make_shared<CDeviceWatcher>(Timing::Shrunk(200), &chosen);
  watcher->SetUnitCountCallback(OnUnitCountChanged, &sink);
  all.Add(Unit(kProductIdNormal, "a"));
  FakeHidInterface& bNormal = all.Add(Unit(kProductIdNormal, "b"));
  ASSERT_TRUE(StartDeviceWatcher(*watcher, OnDeviceStateChanged, &sink));
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 1));
  all.Remove(bNormal);
  FakeHidInterface& bUpdate = all.Add(Unit(kProductIdUpdate, "b"));
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 3));
  EXPECT_EQ(sink.Values(kMsgDeviceState), (Values{1, 0, 2}));

  all.Remove(bUpdate);
  // The new ID begins with "b", so this also shows that the filter compares the whole ID and not a
  // prefix.
  all.Add(Unit(kProductIdNormal, "b-elsewhere"));
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceState, 4));
  // Twelve more enumerations give a wrongly accepted unit time to appear as a fifth state.
  const int target = all.EnumerateCount() + 12;
  while (all.EnumerateCount() < target)
    std::this_thread::yield();
  // There is no fixture here to stop the thread, and stopping it before the comparison means that
  // nothing can be posted in between.
  watcher->Shutdown();
  EXPECT_EQ(sink.Values(kMsgDeviceState), (Values{1, 0, 2, 0}));
  EXPECT_TRUE(sink.Values(kMsgUnitCount).empty()) << "only the chosen unit is seen";
}

TEST_F(DeviceWatcherTest, BusyDeviceThatLeavesClearsTheProblem) {
  FakeHidInterface& normal = backend.Add(kUsbVendorId, kProductIdNormal);
  normal.SetOpenError(HidOpenError::kBusy);
  Start();
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceAccess, 1));
  backend.Remove(normal);
  // The device is gone rather than opened, and that too must withdraw the problem. The state has
  // been 0 all along, so the access message is the only sign of the change.
  ASSERT_TRUE(sink.WaitFor(kMsgDeviceAccess, 2));
  EXPECT_EQ(Access(), (Values{static_cast<std::intptr_t>(kBusy), 0}));
  EXPECT_EQ(States(), Values{0});
}

}  // namespace
}  // namespace tbr

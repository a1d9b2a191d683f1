// Whole updates through the controller against the in-process simulated device, an
// independent model of the device's side of the protocol.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "common/message_sink.h"
#include "common/sha256.h"
#include "fake_view.h"
#include "fast_timing.h"
#include "hid/unit_filter_backend.h"
#include "history_folder.h"
#include "link/result_code.h"
#include "queue_sink.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "sim/simulated_device.h"
#include "sim/unit_identity.h"
#include "test_images.h"
#include "workflow/device_state.h"
#include "workflow/update_history.h"
#include "workflow/updater_controller.h"

namespace tbr {
namespace {

using test::FakeView;
using test::FastTiming;
using test::QueueSink;

using Clock = std::chrono::steady_clock;

// Request codes that the tests count on the device: a switch request for a change of mode, and a
// start request for an image, with a further one for each retry.
constexpr std::uint16_t kSwitchCode = 0x0001;
constexpr std::uint16_t kStartCode = 0x0900;

// Takes the first four bytes that the device holds under the selector, and gives an empty text
// when it holds none, so a missing version fails a comparison instead of being dereferenced.
std::string VersionOf(sim::SimulatedDevice& device, std::uint8_t selector) {
  const auto text = device.Version(selector);
  return text ? std::string(reinterpret_cast<const char*>(text->data()), 4) : std::string();
}

// The controller gets references to the view, sink and timing and a bare pointer to the backend,
// so the order of the members matters: they are destroyed from last to first, which ends
// controller_ before backend_, sink_ and view_. No thread reads the queue by itself; a posted
// message has an effect only when a test pumps it.
class WholeUpdate : public ::testing::Test {
 protected:
  // Builds device, backend and controller afresh and pumps until Start can be pressed. A test that
  // wants another package_, timing_ or history_ has to assign it before this call, because they
  // are handed over or parsed here. A failed ASSERT leaves only this function, and the test body
  // goes on after it.
  void Start(const char* faults = "", sim::DeviceMode mode = sim::DeviceMode::kNormal) {
    sim::DeviceConfig config;
    // Parse returns a value only for a fault text it rejects, so a misspelt fault ends the set-up
    // here instead of leaving a device without faults.
    ASSERT_FALSE(config.faults.Parse(faults).has_value());
    config.initialMode = mode;
    config.modeSwitchDelay = sim::SimMillis{5};
    device_ = std::make_shared<sim::SimulatedDevice>(config, clock_);
    backend_ = std::make_unique<sim::InProcessBackend>(device_);
    controller_ = std::make_unique<UpdaterController>(view_, sink_, timing_, backend_.get());
    if (history_)
      controller_->SetHistory(history_);
    // The order is fixed: the history is set before start-up begins, and the package is handed
    // over once it has begun. Start becomes available only through messages handled afterwards,
    // hence the pumping.
    controller_->BeginStartUp();
    ASSERT_TRUE(controller_->CompleteStartUp(test::Parsed(package_)));
    PumpUntil([&] { return controller_->StartEnabled(); });
  }
  // Hands posted messages to the controller one by one on the test's thread, testing the condition
  // before each, so messages behind the one that fulfils it stay queued for a later call. When the
  // sink yields no more, the assertion ends the loop instead of letting it spin.
  void PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
      QueueSink::Message m;
      ASSERT_TRUE(sink_.Take(&m)) << "nothing more was posted";
      controller_->HandleMessage(m.message, m.wParam, 0);
    }
  }
  // Presses Start and runs the update to its end; returns the outcome shown.
  int Update() {
    const auto begin = Clock::now();
    controller_->OnStart();
    EXPECT_EQ(controller_->State(), DialogState::kUpdating);
    PumpUntil([&] { return controller_->State() == DialogState::kFinished; });
    elapsed_ = Clock::now() - begin;
    // The view collects results over the whole test, so this holds for one Update per test; a
    // second call would find two.
    EXPECT_EQ(view_.results.size(), 1u);
    // The fallback keeps back() from being called on an empty vector when the update never showed
    // a result.
    return view_.results.empty() ? 1 : view_.results.back();
  }

  FakeView view_;
  QueueSink sink_;
  Timing timing_ = FastTiming();
  // Two images, of kinds 1 and 2, both newer than the 1.00 that the simulated device starts with.
  // The kinds are also the numbers that InstalledVersion is asked with.
  std::vector<std::uint8_t> package_ =
      test::BuildPackage({"kind=1,size=20000,version=1.05", "kind=2,size=9000,version=1.05"});
  std::shared_ptr<sim::SteadySimClock> clock_ = std::make_shared<sim::SteadySimClock>();
  std::shared_ptr<sim::SimulatedDevice> device_;
  std::unique_ptr<sim::InProcessBackend> backend_;
  std::unique_ptr<UpdaterController> controller_;
  Clock::duration elapsed_{};
  std::shared_ptr<UpdateHistory> history_;
};

TEST_F(WholeUpdate, NormalModeDeviceEndsAtThePackageVersions) {
  Start();
  EXPECT_EQ(controller_->InstalledVersion(1), "1.00");
  EXPECT_EQ(Update(), kResultOk);
  EXPECT_EQ(controller_->StatusId(), 4005);
  EXPECT_EQ(VersionOf(*device_, 0x21), "1.05");
  EXPECT_EQ(VersionOf(*device_, 0x20), "1.05");
  // Both switches surround the writing as a whole, so two images still need only two of them.
  EXPECT_EQ(device_->CountRequests(kSwitchCode), 2) << "into update mode and back";

  // The device comes back in normal mode and shows its new versions.
  PumpUntil([&] { return controller_->InstalledVersion(1) == "1.05"; });
  EXPECT_EQ(controller_->InstalledVersion(2), "1.05");
  std::cout << "one whole simulated update took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count() << " ms\n";
}

TEST_F(WholeUpdate, DeviceBackBeforeTheEndIsHandledStillShowsItsNewVersions) {
  Start();
  controller_->OnStart();
  // The end of the update waits until the device's return has been handled, as when a
  // loaded machine runs the watcher before the window hears of the end.
  std::optional<QueueSink::Message> finished;
  bool back = false;
  // The finish message is held back when it is taken, and the other messages go on to the
  // controller. The loop ends only on a normal-state message that was handled after that point;
  // one that came earlier does not count, since back is true only while finished is already set.
  while (!finished || !back) {
    QueueSink::Message m;
    ASSERT_TRUE(sink_.Take(&m)) << "nothing more was posted";
    if (m.message == kMsgUpdateFinished) {
      finished = m;
      continue;
    }
    controller_->HandleMessage(m.message, m.wParam, 0);
    back = finished && m.message == kMsgDeviceState && m.wParam == kDeviceStateNormal;
  }
  // Only now does the controller hear of the end, with the device's return already behind it. No
  // new arrival will be announced, so verifying must start from the device that is present.
  controller_->HandleMessage(finished->message, finished->wParam, 0);
  // The device already back is found again: its versions verify the update.
  EXPECT_EQ(controller_->State(), DialogState::kVerifying);
  PumpUntil([&] { return controller_->State() == DialogState::kFinished; });
  // Exactly one result and one verification are expected: handling the two events in the reverse
  // order must not report the end twice.
  ASSERT_EQ(view_.results, std::vector<int>{kResultOk});
  EXPECT_EQ(view_.verified, std::vector<bool>{true});
  PumpUntil([&] { return controller_->InstalledVersion(1) == "1.05"; });
  EXPECT_EQ(controller_->InstalledVersion(2), "1.05");
}

// Two units through a filter that reaches the second only: it is updated, and the first,
// in normal mode all along, receives no request and keeps its memory.
TEST_F(WholeUpdate, OnlyTheChosenOfTwoUnitsIsWritten) {
  sim::DeviceConfig config;
  config.modeSwitchDelay = sim::SimMillis{5};
  auto other = std::make_shared<sim::SimulatedDevice>(config, clock_);
  device_ = std::make_shared<sim::SimulatedDevice>(config, clock_);
  // The filter wraps a backend that offers both units, and serial 1 belongs to the second in the
  // list, which is device_. That is why the checks on device_ are about the unit written to.
  sim::InProcessBackend both({other, device_});
  UnitFilterBackend chosen(both, sim::UnitSerial(1));
  controller_ = std::make_unique<UpdaterController>(view_, sink_, timing_, &chosen);
  controller_->BeginStartUp();
  ASSERT_TRUE(controller_->CompleteStartUp(test::Parsed(package_)));
  PumpUntil([&] { return controller_->StartEnabled(); });

  EXPECT_EQ(Update(), kResultOk);
  EXPECT_EQ(VersionOf(*device_, 0x21), "1.05");
  EXPECT_EQ(device_->CountRequests(kStartCode), 2);
  EXPECT_EQ(VersionOf(*other, 0x21), "1.00");
  EXPECT_EQ(VersionOf(*other, 0x20), "1.00");
  // The transcript of the other unit may hold events, but an entry of another kind would mean that
  // the program had talked to it, even if only to read a version.
  for (const sim::TranscriptEntry& entry : other->TranscriptEntries())
    EXPECT_EQ(entry.kind, sim::TranscriptKind::kEvent) << "a request reached the other unit";
  EXPECT_EQ(other->Mode(), sim::DeviceMode::kNormal);
  // The filter and the backend are locals and go away before the fixture's members. The controller
  // points to the filter, so it is shut down and destroyed while both still exist.
  controller_->OnWindowDestroyed();
  controller_.reset();
}

// The start requests show that both images are still written, one request each, although the first
// switch is left out.
TEST_F(WholeUpdate, DeviceAlreadyInUpdateModeIsNotSwitched) {
  Start("", sim::DeviceMode::kUpdate);
  EXPECT_EQ(Update(), kResultOk);
  EXPECT_EQ(device_->CountRequests(kSwitchCode), 1) << "only the switch back";
  EXPECT_EQ(device_->CountRequests(kStartCode), 2);
}

TEST_F(WholeUpdate, DeviceThatNeverComesBackGivesMinusTwo) {
  // Shortens the wait for the device to 30 ms, so the test reaches the failure quickly. It has to
  // precede Start, which builds the controller with this timing.
  timing_.waitUpdateMode = Millis{30};
  Start("no-return");
  EXPECT_EQ(Update(), kResultNoUpdateMode);
  EXPECT_EQ(device_->CountRequests(kSwitchCode), 1) << "no switch back";
  EXPECT_EQ(device_->CountRequests(kStartCode), 0);
}

TEST_F(WholeUpdate, SecondOfThreeFailingStopsTheWritingButSwitchesBack) {
  package_ = test::BuildPackage({"kind=1,size=6000", "kind=2,size=6000", "kind=3,size=6000"});
  // The fault lets one start request pass and rejects the next three. The first image therefore
  // takes one request and the second uses up three, which makes four; a fifth would belong to the
  // third image.
  Start("reject-start skip=1 times=3");
  EXPECT_EQ(Update(), kResultNotAccepted);
  EXPECT_EQ(device_->CountRequests(kStartCode), 1 + 3) << "the third image is not sent";
  EXPECT_EQ(device_->CountRequests(kSwitchCode), 2);
}

TEST_F(WholeUpdate, ProgressCoversBothComponentsInTheirHalves) {
  Start();
  ASSERT_EQ(Update(), kResultOk);
  const std::vector<std::intptr_t> progress = sink_.Progress();
  // Guards the indexing below, which reads the first twenty entries.
  ASSERT_GT(progress.size(), 20u);
  // The countdown posts twenty steps that reach 10 percent by integer halves: step 1 gives 0,
  // steps 2 and 3 give 1, and step 20 gives 10.
  for (int i = 1; i <= 20; ++i)
    EXPECT_EQ(progress[i - 1], i / 2) << "countdown step " << i;
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The first image ends at 50 and the second begins at 60, so no value may fall strictly between
  // them.
  for (std::intptr_t p : progress)
    EXPECT_FALSE(p > 50 && p < 60) << p;
  EXPECT_THAT(progress, ::testing::Contains(50));  // the first image done
  EXPECT_THAT(progress, ::testing::Contains(60));  // the second one started
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(WholeUpdate, TheHistoryKeepsTheAttemptFromStartToTheVersionsAfter) {
  test::HistoryFolder folder;
  history_ = std::make_shared<UpdateHistory>(folder.State(), "test");
  Start();
  ASSERT_EQ(Update(), kResultOk);
  // The result alone does not complete the attempt: the versions after the update are known only
  // once the device is back in normal mode and has been read again.
  PumpUntil([&] { return controller_->InstalledVersion(1) == "1.05"; });
  controller_.reset();

  const HistoryContents read = ReadHistory(folder.State());
  ASSERT_EQ(read.attempts.size(), 1u);
  const HistoryAttempt& attempt = read.attempts[0];
  EXPECT_EQ(attempt.productId, 0x0001);
  EXPECT_EQ(attempt.package.file, "");  // the package given at start-up, not a file
  EXPECT_EQ(attempt.package.size, package_.size());
  EXPECT_EQ(attempt.package.sha256, Sha256Hex(package_));
  EXPECT_EQ(attempt.before[1], "1.00");
  EXPECT_EQ(attempt.packageVersions[1], "1.05");
  // The version lists are indexed by kind, and the package has no image of kind 0, so that place
  // stays empty.
  EXPECT_EQ(attempt.packageVersions[0], "");
  EXPECT_EQ(attempt.result, kResultOk);
  EXPECT_EQ(attempt.text, "Firmware has been updated.");
  ASSERT_TRUE(attempt.after.has_value());
  EXPECT_EQ((*attempt.after)[1], "1.05");
  EXPECT_EQ((*attempt.after)[2], "1.05");
  EXPECT_TRUE(view_.historyProblems.empty());
}

TEST_F(WholeUpdate, AFailedAttemptIsKeptWithItsResultAndDump) {
  test::HistoryFolder folder;
  history_ = std::make_shared<UpdateHistory>(folder.State(), "test");
  int dumps = 0;
  // The text that the callback returns is what the history stores as the attempt's recording.
  history_->SetFailureDump([&](const AttemptInfo&, std::string&) {
    ++dumps;
    return std::string("conversation.jsonl");
  });
  Start("reject-start times=3");
  EXPECT_EQ(Update(), kResultNotAccepted);

  const HistoryContents read = ReadHistory(folder.State());
  ASSERT_EQ(read.attempts.size(), 1u);
  EXPECT_EQ(read.attempts[0].result, kResultNotAccepted);
  EXPECT_EQ(read.attempts[0].text, "Failed to update firmware.");
  EXPECT_EQ(read.attempts[0].recording, "conversation.jsonl");
  // Why it failed, as the result's detail.
  EXPECT_THAT(read.attempts[0].resultLine, ::testing::HasSubstr("\"detail\":{\""));
  // Three rejected start requests still make one failed attempt, and so one dump.
  EXPECT_EQ(dumps, 1);
}

// A history that cannot be written is told once and changes nothing else.
TEST_F(WholeUpdate, AnUnwritableHistoryNeitherFailsNorStopsTheUpdate) {
  test::HistoryFolder folder;
  // The temporary stream is closed at the end of this statement, so the file is in place before
  // the history is created.
  std::ofstream(folder.Root() / "state") << "a file where the folder should be";
  history_ = std::make_shared<UpdateHistory>(folder.State(), "test");
  Start();
  EXPECT_EQ(Update(), kResultOk);
  EXPECT_EQ(controller_->StatusId(), 4005);
  PumpUntil([&] { return controller_->InstalledVersion(1) == "1.05"; });
  EXPECT_EQ(view_.historyProblems.size(), 1u);
}

}  // namespace
}  // namespace tbr

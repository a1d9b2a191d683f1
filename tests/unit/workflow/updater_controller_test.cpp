#include "workflow/updater_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/system_guard.h"
#include "app/ui_strings.h"
#include "chat_device.h"
#include "common/device_ids.h"
#include "fake_hid_backend.h"
#include "fake_view.h"
#include "fast_timing.h"
#include "history_folder.h"
#include "link/result_code.h"
#include "queue_sink.h"
#include "test_images.h"
#include "workflow/device_access.h"
#include "workflow/device_state.h"
#include "workflow/update_history.h"

namespace tbr {
namespace {

using test::FakeView;
using test::FastTiming;
using test::QueueSink;

using test::Bytes;
using test::Frame;
using test::ResponseFrame;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Hands posted messages to the controller until `done` holds.
void PumpMessages(QueueSink& sink, UpdaterController& controller,
                  const std::function<bool()>& done) {
  while (!done()) {
    QueueSink::Message m;
    ASSERT_TRUE(sink.Take(&m)) << "nothing more was posted";
    controller.HandleMessage(m.message, m.wParam, 0);
  }
}

// A small stand-in for the device: answers the version query per selector, leaves normal
// mode on the mode switch and re-appears at once in update mode, accepts firmware, and on
// the switch back re-appears in normal mode with the versions it took (by default the
// fixture's package's) or not at all.
class FakeDevice {
 public:
  explicit FakeDevice(FakeHidBackend& backend) : backend_(backend) {}

  void AttachNormal() { Attach(kProductIdNormal); }
  // The interface the device shows now (attached before).
  FakeHidInterface& Current() {
    std::lock_guard lock(mutex_);
    return *current_;
  }
  void AttachUpdate() { Attach(kProductIdUpdate); }
  void Unplug() {
    std::lock_guard lock(mutex_);
    if (current_ == nullptr)
      return;
    current_->Unplug();
    backend_.Remove(*current_);
    current_ = nullptr;
  }
  // Version texts by selector; a missing selector is answered with a failing status.
  void SetVersions(std::map<std::uint8_t, std::string> versions) {
    std::lock_guard lock(mutex_);
    versions_ = std::move(versions);
  }
  // What the device reports after the switch back; nothing: it does not come back.
  void SetVersionsAfterUpdate(std::optional<std::map<std::uint8_t, std::string>> versions) {
    std::lock_guard lock(mutex_);
    after_ = std::move(versions);
  }
  std::vector<std::uint16_t> Codes() {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  void Attach(std::uint16_t productId) {
    std::lock_guard lock(mutex_);
    AttachLocked(productId);
  }
  void AttachLocked(std::uint16_t productId) {
    FakeHidInterface& device = backend_.Add(kUsbVendorId, productId);
    current_ = &device;
    scripts_.push_back(std::make_unique<test::ChatDevice>(device));
    scripts_.back()->SetResponder([this](const Bytes& request) { return Answer(request); });
  }

  test::Answer Answer(const Bytes& request) {
    const auto code = static_cast<std::uint16_t>(request[1] | (request[2] << 8));
    {
      std::lock_guard lock(mutex_);
      codes_.push_back(code);
    }
    switch (code) {
      case 0x0006: {  // version text of the selector in `param`
        std::lock_guard lock(mutex_);
        const auto found = versions_.find(request[3]);
        if (found == versions_.end())
          return test::Reply(ResponseFrame(test::kGetReply, code, request[3], 16, {}, 1));
        return test::Reply(ResponseFrame(test::kGetReply, code, request[3], 16,
                                         Bytes(found->second.begin(), found->second.end())));
      }
      case 0x0001: {
        // Leaves its mode (the open connection still takes the answer) and comes back at
        // once under the other product ID: normal mode only when it comes back at all.
        std::lock_guard lock(mutex_);
        FakeHidInterface* left = current_;
        current_ = nullptr;
        if (request[3] == 0) {
          AttachLocked(kProductIdUpdate);
        } else if (after_) {
          versions_ = *after_;
          AttachLocked(kProductIdNormal);
        }
        if (left != nullptr)
          backend_.Remove(*left);
        return test::Reply(Frame(test::kSetAck, code, request[3]));
      }
      case 0x0901:
        return test::Reply(Frame(test::kSetAck, code, 0, {0}));
      default:
        return test::Reply(Frame(test::kSetAck, code));
    }
  }

  FakeHidBackend& backend_;
  std::mutex mutex_;
  FakeHidInterface* current_ = nullptr;
  std::vector<std::unique_ptr<test::ChatDevice>> scripts_;
  std::map<std::uint8_t, std::string> versions_;
  std::optional<std::map<std::uint8_t, std::string>> after_{{{0x21, "1.05"}, {0x20, "1.05"}}};
  std::vector<std::uint16_t> codes_;
};

constexpr std::uint8_t kSelector1 = 0x21;  // ComponentKind 1
constexpr std::uint8_t kSelector2 = 0x20;  // ComponentKind 2

// The system as the controller's guard sees it: a power state to report, a block given
// or refused, and the device's requests so far when the block was taken and released.
class FakeSystemGuard final : public SystemGuard {
 public:
  explicit FakeSystemGuard(FakeDevice& device) : device_(device) {}

  SleepBlockOutcome BlockSleep() override {
    ++blocks;
    codesAtBlock = device_.Codes();
    if (!refusal.empty())
      return {nullptr, refusal};
    return {std::make_unique<Block>(*this), {}};
  }
  PowerState ReadPowerState() override {
    ++powerReads;
    return power;
  }

  PowerState power;
  std::string refusal;  // not empty: no block, for this reason
  int blocks = 0;
  int powerReads = 0;
  bool held = false;
  std::vector<std::uint16_t> codesAtBlock;
  std::vector<std::uint16_t> codesAtRelease;

 private:
  struct Block final : SleepBlock {
    explicit Block(FakeSystemGuard& g) : guard(g) { guard.held = true; }
    ~Block() override {
      guard.held = false;
      guard.codesAtRelease = guard.device_.Codes();
    }
    FakeSystemGuard& guard;
  };
  FakeDevice& device_;
};

std::size_t CountOf(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
  return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
}

class Controller : public ::testing::Test {
 protected:
  Controller() { controller_.SetSystemGuard(guard_); }

  Bytes PackageBytes(const std::string& version1, const std::string& version2) {
    return test::BuildPackage(
        {"kind=1,size=5000,version=" + version1, "kind=2,size=3000,version=" + version2});
  }
  void StartUp(const Bytes& package) {
    controller_.BeginStartUp();
    ASSERT_TRUE(controller_.CompleteStartUp(test::Parsed(package)));
  }
  // Hands posted messages to the controller until `done` holds.
  void PumpUntil(const std::function<bool()>& done) { PumpMessages(sink_, controller_, done); }
  void PumpUntilState(std::int32_t deviceState) {
    PumpUntil([&] { return lastDeviceState_ == deviceState; });
  }
  void StartUpWithDevice(std::map<std::uint8_t, std::string> versions,
                         const std::string& package1 = "1.05",
                         const std::string& package2 = "1.05") {
    device_.SetVersions(std::move(versions));
    device_.AttachNormal();
    StartUp(PackageBytes(package1, package2));
    PumpUntil([&] { return controller_.StartEnabled(); });
  }

  FakeView view_;
  QueueSink sink_;
  FakeHidBackend backend_;
  FakeDevice device_{backend_};
  FakeSystemGuard guard_{device_};
  Timing timing_ = FastTiming();
  UpdaterController controller_{view_, sink_, timing_, &backend_};
  std::int32_t lastDeviceState_ = -1;
};

TEST_F(Controller, AttachedDeviceShowsItsVersionsAndEnablesStart) {
  StartUpWithDevice({{kSelector1, "1.01"}, {kSelector2, "0105"}});
  EXPECT_EQ(controller_.State(), DialogState::kReady);
  EXPECT_EQ(view_.packageLabel, "1.05");
  EXPECT_EQ(view_.installedLabel, "1.01");
  EXPECT_EQ(controller_.InstalledVersion(1), "1.01");
  EXPECT_EQ(controller_.InstalledVersion(2), "105") << "leading zeros dropped";
  EXPECT_EQ(controller_.InstalledVersion(0), "---") << "a failed query";
  EXPECT_THAT(view_.statuses, ElementsAre(kTextReady));

  device_.Unplug();
  PumpUntil([&] { return !controller_.StartEnabled(); });
  EXPECT_EQ(controller_.StatusId(), kTextConnectDevice);
  EXPECT_EQ(view_.installedLabel, "");
  EXPECT_FALSE(controller_.ChannelConnected());
}

TEST_F(Controller, CurrentVersionShowsComponentTwoOnlyWhenOneIsCurrent) {
  const struct {
    const char* installed1;
    const char* installed2;
    const char* shown;
  } cases[] = {
      {"1.05", "1.01", "1.01"},
      {"1.01", "1.05", "1.01"},
      {"1.05", "1.05", "1.05"},
  };
  StartUpWithDevice({{kSelector1, "1.05"}, {kSelector2, "1.05"}});
  for (const auto& c : cases) {
    device_.SetVersions({{kSelector1, c.installed1}, {kSelector2, c.installed2}});
    controller_.ReadInstalledVersions();
    controller_.RefreshInstalledVersionLabel(false);
    EXPECT_EQ(view_.installedLabel, c.shown) << c.installed1 << "/" << c.installed2;
  }
}

TEST_F(Controller, NoUpdateNeededAsksAndCancelChangesNothing) {
  StartUpWithDevice({{kSelector1, "1.06"}, {kSelector2, "1.05"}});
  view_.answer = false;
  controller_.OnStart();
  EXPECT_EQ(view_.questions, 1);
  EXPECT_EQ(controller_.State(), DialogState::kReady);
  EXPECT_FALSE(view_.progressShown);

  // OK, but the device was unplugged while the question was up.
  view_.answer = true;
  // Really unplugged, and seen by the watcher: writing DeviceState by hand here would race
  // with the watcher's next probe, which still finds the device.
  view_.onQuestion = [this] {
    device_.Unplug();
    while (DeviceState().load() != kDeviceStateAbsent)
      std::this_thread::yield();
  };
  controller_.OnStart();
  EXPECT_EQ(view_.questions, 2);
  EXPECT_EQ(controller_.State(), DialogState::kReady);
  EXPECT_THAT(view_.quits, IsEmpty());
}

// A whole update through the controller: Start, the device leaves normal mode and comes
// back in update mode, the images go out, and the outcome is shown.
TEST_F(Controller, UpdateRunsToSuccessAndShowsTheResult) {
  StartUpWithDevice({{kSelector1, "1.01"}, {kSelector2, "1.05"}});
  // The package was walked when it was parsed; nothing from start-up to the result
  // walks it again (the transfer validates each image once more, as it must).
  const std::uint64_t walks = PackageWalkCount();
  controller_.OnStart();
  EXPECT_EQ(view_.questions, 0) << "component 1 is older: no question";
  ASSERT_EQ(controller_.State(), DialogState::kUpdating);
  EXPECT_TRUE(view_.progressShown);
  EXPECT_EQ(controller_.StatusId(), kTextUpdating);

  PumpUntil([&] { return controller_.State() == DialogState::kFinished; });
  EXPECT_THAT(view_.results, ElementsAre(kResultOk));
  EXPECT_EQ(controller_.LastResult(), kResultOk);
  EXPECT_FALSE(view_.progressShown);
  EXPECT_EQ(view_.broughtToFront, 1);
  EXPECT_FALSE(controller_.StartEnabled());
  EXPECT_EQ(controller_.StatusId(), kTextUpdated);

  std::size_t starts = 0, closes = 0;
  for (std::uint16_t code : device_.Codes()) {
    starts += code == 0x0900;
    closes += code == 0x0903;
  }
  EXPECT_EQ(starts, 2u) << "every filled slot is written";
  EXPECT_EQ(closes, 2u);
  EXPECT_EQ(PackageWalkCount(), walks);
}

TEST_F(Controller, StartUpFailuresQuitWithThree) {
  StartUp(PackageBytes("1.05", "1.05"));  // a good start-up for contrast
  EXPECT_THAT(view_.errorBoxes, IsEmpty());

  FakeView view;
  UpdaterController empty(view, sink_, timing_, &backend_);
  empty.BeginStartUp();
  EXPECT_FALSE(empty.CompleteStartUp(nullptr));
  EXPECT_FALSE(empty.CompleteStartUp(test::Parsed(Bytes(700, 0x5A))));
  EXPECT_THAT(view.errorBoxes, ElementsAre(kTextPackageFailed, kTextPackageFailed));
  EXPECT_THAT(view.quits, ElementsAre(3, 3));
  EXPECT_EQ(empty.State(), DialogState::kClosing);
}

TEST_F(Controller, DroppedPackageReplacesTheOldOneOnlyWhenEveryImageValidates) {
  StartUp(PackageBytes("1.05", "1.05"));
  const Bytes broken = test::BuildPackage(
      {"kind=1,size=5000,version=1.07", "kind=2,size=3000,version=1.07,bad-check"});
  EXPECT_FALSE(controller_.LoadPackage(test::Parsed(broken)));
  EXPECT_THAT(view_.errorBoxes, ElementsAre(kTextPackageFailed));
  EXPECT_EQ(controller_.PackageVersion(1), "1.05") << "the loaded package stays";

  EXPECT_TRUE(controller_.LoadPackage(test::Parsed(PackageBytes("1.07", "1.07"))));
  EXPECT_EQ(view_.packageLabel, "1.07");
  EXPECT_EQ(controller_.PackageVersion(2), "1.07");
}

TEST_F(Controller, ADroppedPackageMustBeWhole) {
  StartUp(PackageBytes("1.05", "1.05"));
  const Bytes whole = PackageBytes("1.07", "1.07");
  // Cut inside the second image, its first image alone validates: still damaged.
  for (const Bytes& damaged :
       {Bytes(whole.begin(), whole.end() - 1), Bytes(whole.begin(), whole.begin() + 5000 + 64),
        Bytes(whole.begin(), whole.begin() + 5001)}) {
    EXPECT_FALSE(controller_.LoadPackage(test::Parsed(damaged))) << damaged.size();
  }
  Bytes trailing = whole;
  trailing.push_back(0);
  EXPECT_FALSE(controller_.LoadPackage(test::Parsed(trailing), "dropped.pkg"));
  EXPECT_THAT(view_.errorBoxes, Each(kTextPackageFailed));
  ASSERT_EQ(view_.errorDetails.size(), 1u) << "a named file gets the reason";
  EXPECT_THAT(view_.errorDetails[0], StartsWith("dropped.pkg: not a whole package"));
  EXPECT_THAT(view_.quits, IsEmpty()) << "a refused drop keeps the program going";
  EXPECT_EQ(controller_.PackageVersion(1), "1.05");
  EXPECT_TRUE(controller_.LoadPackage(test::Parsed(whole)));
  EXPECT_EQ(controller_.PackageVersion(2), "1.07");
}

// A package file the user named must be usable as it is: otherwise start-up fails with
// 5002 naming the file and the reason, and nothing else is loaded.
TEST_F(Controller, ANamedPackageFileIsThatFileOrNothing) {
  const Bytes whole = PackageBytes("1.07", "1.07");
  Bytes trailing = whole;
  trailing.push_back(0);
  const struct {
    Bytes bytes;
    const char* reason;
  } kRefused[] = {
      {trailing, "not a whole package"},
      {Bytes(whole.begin(), whole.end() - 1), "not a whole package"},
      {test::BuildPackage(
           {"kind=1,size=5000,version=1.07", "kind=2,size=3000,version=1.07,bad-check"}),
       "image 2 (kind 2, 3000 bytes at offset 5000) does not validate: its check value does not "
       "hold"},
      {Bytes(700, 0x5A), "no component image starts the file"},
      {Bytes(), "no firmware image"},
  };
  for (const auto& refused : kRefused) {
    FakeView view;
    UpdaterController controller(view, sink_, timing_, &backend_);
    controller.BeginStartUp();
    EXPECT_FALSE(controller.CompleteStartUp(test::Parsed(refused.bytes), "/tmp/chosen.pkg"));
    EXPECT_THAT(view.errorBoxes, ElementsAre(kTextPackageFailed));
    ASSERT_EQ(view.errorDetails.size(), 1u);
    EXPECT_THAT(view.errorDetails[0], StartsWith("/tmp/chosen.pkg: "));
    EXPECT_THAT(view.errorDetails[0], HasSubstr(refused.reason));
    EXPECT_THAT(view.quits, ElementsAre(3));
    EXPECT_EQ(controller.State(), DialogState::kClosing);
    EXPECT_FALSE(controller.SlotFilled(1));
  }

  // A file that could not even be read: the same box with the reader's reason.
  FakeView view;
  UpdaterController controller(view, sink_, timing_, &backend_);
  controller.BeginStartUp();
  controller.RefusePackageFile("missing.pkg", "No such file or directory");
  EXPECT_THAT(view.errorDetails, ElementsAre("missing.pkg: No such file or directory"));
  EXPECT_THAT(view.quits, ElementsAre(3));

  EXPECT_TRUE(controller_.CompleteStartUp(test::Parsed(whole), "good.pkg"));
  EXPECT_EQ(controller_.PackageVersion(1), "1.07");
}

// The 4006 box of an update that cannot start comes while the window still follows the
// device: a device report during the box still updates the status line.
TEST_F(Controller, AnUpdateThatCannotStartShowsItsBoxBeforeClosing) {
  StartUpWithDevice({{kSelector1, "1.01"}});
  EXPECT_THAT(view_.busy, ElementsAre(true, false)) << "a wait cursor while connecting";
  view_.progressAvailable = false;
  DialogState stateDuringBox = DialogState::kCreated;
  view_.onErrorBox = [&] {
    stateDuringBox = controller_.State();
    controller_.OnDeviceStateMessage(kDeviceStateAbsent);
  };
  controller_.OnStart();
  EXPECT_EQ(stateDuringBox, DialogState::kReady);
  EXPECT_EQ(view_.statuses.back(), kTextConnectDevice);
  EXPECT_THAT(view_.errorBoxes, ElementsAre(kTextUpdateFailed));
  EXPECT_THAT(view_.errorReasons, ElementsAre(kTextStartNoProgress));
  EXPECT_THAT(view_.quits, ElementsAre(3));
  EXPECT_EQ(controller_.State(), DialogState::kClosing);
  // The outcome carries the reason to the views that read it (command line, JSON, history).
  const UpdateDetail& outcome = controller_.LastDetail();
  EXPECT_EQ(outcome.step, UpdateStep::kStart);
  EXPECT_EQ(DetailReason(outcome, kUiEnglish), "The progress window could not be opened.");
  EXPECT_THAT(DetailJson(outcome), HasSubstr("\"reason\": \"not-started\""));
  EXPECT_THAT(DetailJson(outcome), Not(HasSubstr("\"result\"")));
}

TEST_F(Controller, ClosingIsRefusedOnlyWhileUpdating) {
  StartUp(PackageBytes("1.05", "1.05"));
  controller_.OnCloseCommand();
  EXPECT_THAT(view_.quits, ElementsAre(2));
  EXPECT_EQ(controller_.State(), DialogState::kClosing);
  controller_.OnStart();  // Start does nothing once closing
  EXPECT_FALSE(view_.progressShown);
}

// The watcher's access problem takes the place of 4001 only while "no device" is shown,
// and 4001 comes back when the problem goes with the device still absent.
TEST_F(Controller, AccessProblemStandsInPlaceOfNoDevice) {
  const auto access = [&](DeviceAccessProblem problem) {
    controller_.HandleMessage(kMsgDeviceAccess, static_cast<std::intptr_t>(problem), 0);
  };
  StartUp(PackageBytes("1.05", "1.05"));
  PumpUntil([&] { return controller_.StatusId() == kTextConnectDevice; });

  access(DeviceAccessProblem::kPermissionDenied);
  EXPECT_EQ(controller_.StatusId(), kTextAccessPermission);
  access(DeviceAccessProblem::kBusy);
  EXPECT_EQ(controller_.StatusId(), kTextAccessBusy);
  // Another "no device" report keeps the explanation.
  controller_.OnDeviceStateMessage(kDeviceStateAbsent);
  EXPECT_EQ(controller_.StatusId(), kTextAccessBusy);
  EXPECT_FALSE(controller_.StartEnabled());
  access(DeviceAccessProblem::kNone);
  EXPECT_EQ(controller_.StatusId(), kTextConnectDevice);
  EXPECT_THAT(view_.statuses, ElementsAre(kTextConnectDevice, kTextAccessPermission,
                                          kTextAccessBusy, kTextAccessBusy, kTextConnectDevice));

  // A device that opened has its own status, and so has a finished update.
  device_.AttachNormal();
  PumpUntil([&] { return controller_.StatusId() == kTextReady; });
  access(DeviceAccessProblem::kPermissionDenied);
  EXPECT_EQ(controller_.StatusId(), kTextReady);
  EXPECT_EQ(controller_.AccessProblem(), DeviceAccessProblem::kPermissionDenied);
  controller_.OnUpdateFinished(kResultNoLink);
  controller_.OnDeviceStateMessage(kDeviceStateAbsent);
  EXPECT_EQ(controller_.StatusId(), kTextUpdateFailed);
}

// With several units attached the window says so whatever their modes, and Start stays
// off (pressing it does nothing) until one remains; then it follows the device again.
TEST_F(Controller, SeveralUnitsKeepStartOffUntilOneRemains) {
  const auto units = [&](int count) { controller_.HandleMessage(kMsgUnitCount, count, 0); };
  StartUpWithDevice({{kSelector1, "1.01"}, {kSelector2, "1.05"}});
  units(2);
  EXPECT_EQ(controller_.StatusId(), kTextSeveralUnits);
  EXPECT_FALSE(controller_.StartEnabled());
  EXPECT_FALSE(view_.startEnabled);
  controller_.OnStart();
  EXPECT_EQ(controller_.State(), DialogState::kReady);
  EXPECT_FALSE(view_.progressShown);

  // A state report meanwhile (the first unit leaves) keeps the refusal.
  device_.Unplug();
  PumpUntil([&] { return !controller_.ChannelConnected(); });
  EXPECT_EQ(controller_.StatusId(), kTextSeveralUnits);
  device_.AttachNormal();
  PumpUntil([&] { return controller_.ChannelConnected(); });
  EXPECT_EQ(controller_.StatusId(), kTextSeveralUnits);
  EXPECT_FALSE(view_.startEnabled);

  units(1);
  EXPECT_EQ(controller_.StatusId(), kTextReady);
  EXPECT_TRUE(view_.startEnabled);
  units(3);
  device_.Unplug();
  PumpUntil([&] { return !controller_.ChannelConnected(); });
  units(0);
  EXPECT_EQ(controller_.StatusId(), kTextConnectDevice);
  EXPECT_FALSE(view_.startEnabled);
}

// Sleep and shutdown are held off from before the first request of the update until its
// end has been handled: every image closed and the device switched back by then.
TEST_F(Controller, SleepIsHeldOffForTheWholeUpdate) {
  StartUpWithDevice({{kSelector1, "1.01"}, {kSelector2, "1.05"}});
  const std::vector<std::uint16_t> before = device_.Codes();
  controller_.OnStart();
  ASSERT_EQ(controller_.State(), DialogState::kUpdating);
  EXPECT_TRUE(guard_.held);
  EXPECT_EQ(guard_.codesAtBlock, before) << "taken before the update sent anything";

  PumpUntil([&] { return controller_.State() == DialogState::kFinished; });
  EXPECT_FALSE(guard_.held);
  EXPECT_EQ(guard_.blocks, 1);
  EXPECT_EQ(CountOf(guard_.codesAtRelease, 0x0903), 2u) << "released after the last image";
  const auto& released = guard_.codesAtRelease;
  const auto lastClose = std::find(released.rbegin(), released.rend(), 0x0903);
  EXPECT_NE(std::find(released.rbegin(), lastClose, 0x0001), lastClose)
      << "the switch back (0x0001) was sent after the last image, before the release";
  EXPECT_THAT(view_.noSleepBlockReasons, IsEmpty());
}

// Without a block the update runs all the same; the view is told why, once.
TEST_F(Controller, AnUpdateWithoutASleepBlockGoesOnAndSaysWhy) {
  guard_.refusal = "logind refused the inhibitor lock (Access denied)";
  StartUpWithDevice({{kSelector1, "1.01"}, {kSelector2, "1.05"}});
  controller_.OnStart();
  EXPECT_EQ(controller_.State(), DialogState::kUpdating);
  EXPECT_THAT(view_.noSleepBlockReasons, ElementsAre(guard_.refusal));
  PumpUntil([&] { return controller_.State() == DialogState::kFinished; });
  EXPECT_THAT(view_.results, ElementsAre(kResultOk));
  EXPECT_THAT(view_.noSleepBlockReasons, ElementsAre(guard_.refusal));
}

// A nearly empty battery keeps the window Ready: a message, nothing written, no failure;
// Start works again once the power is back. Without the check it starts at once.
TEST_F(Controller, ANearlyEmptyBatteryRefusesToStart) {
  struct Case {
    PowerState power;
    bool check;
    bool refused;
  } const cases[] = {
      {{true, 3.0}, true, true},   {{true, 9.9}, true, true},   {{true, 10.0}, true, false},
      {{false, 3.0}, true, false}, {{true, 3.0}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.power.onBattery << " " << c.power.batteryPercent << "% check " << c.check);
    FakeView view;
    QueueSink sink;
    FakeHidBackend backend;
    FakeDevice device{backend};
    FakeSystemGuard guard{device};
    guard.power = c.power;
    UpdaterController controller{view, sink, timing_, &backend};
    controller.SetSystemGuard(guard);
    controller.SetPowerCheck(c.check);
    device.SetVersions({{kSelector1, "1.01"}, {kSelector2, "1.05"}});
    device.AttachNormal();
    controller.BeginStartUp();
    ASSERT_TRUE(controller.CompleteStartUp(test::Parsed(PackageBytes("1.05", "1.05"))));
    const auto pump = [&](const std::function<bool()>& done) {
      PumpMessages(sink, controller, done);
    };
    pump([&] { return controller.StartEnabled(); });

    controller.OnStart();
    if (!c.refused) {
      EXPECT_EQ(controller.State(), DialogState::kUpdating);
      EXPECT_THAT(view.batteryLow, IsEmpty());
      pump([&] { return controller.State() == DialogState::kFinished; });
      continue;
    }
    EXPECT_THAT(view.batteryLow, ElementsAre(c.power.batteryPercent));
    EXPECT_EQ(controller.State(), DialogState::kReady);
    EXPECT_TRUE(controller.StartEnabled());
    EXPECT_FALSE(view.progressShown);
    EXPECT_THAT(view.errorBoxes, IsEmpty());
    EXPECT_THAT(view.quits, IsEmpty());
    EXPECT_EQ(guard.blocks, 0);
    EXPECT_EQ(CountOf(device.Codes(), 0x0900), 0u) << "nothing written";

    guard.power = PowerState{};  // plugged in
    controller.OnStart();
    EXPECT_EQ(controller.State(), DialogState::kUpdating);
    pump([&] { return controller.State() == DialogState::kFinished; });
    EXPECT_THAT(view.results, ElementsAre(kResultOk));
  }
}

// A window reads the versions in the background: its own thread stays free while the
// device has not answered, and the versions, the status and Start come with the answer.
TEST_F(Controller, BackgroundVersionReadingLeavesTheWindowFree) {
  controller_.SetBackgroundVersionReads(true);
  device_.SetVersions({{kSelector1, "1.01"}, {kSelector2, "0105"}});
  device_.AttachNormal();
  FakeHidInterface& device = device_.Current();
  device.HoldInput(true);
  StartUp(PackageBytes("1.05", "1.05"));
  PumpUntil([&] { return controller_.VersionsPending(); });
  device.WaitForHeldInput();

  // The first query waits for its answer; meanwhile the window handles what comes.
  sink_.Post(kMsgDeviceAccess, static_cast<std::intptr_t>(DeviceAccessProblem::kBusy), 0);
  PumpUntil([&] { return controller_.AccessProblem() == DeviceAccessProblem::kBusy; });
  EXPECT_TRUE(controller_.VersionsPending());
  EXPECT_FALSE(controller_.StartEnabled());
  EXPECT_EQ(controller_.InstalledVersion(1), "");
  EXPECT_THAT(view_.statuses, Not(Contains(kTextReady)));
  // Start decides on the versions: it does nothing before they are in.
  controller_.OnStart();
  EXPECT_EQ(view_.questions, 0);
  EXPECT_FALSE(view_.progressShown);
  EXPECT_EQ(controller_.State(), DialogState::kReady);
  EXPECT_THAT(view_.errorBoxes, IsEmpty());

  device.HoldInput(false);
  PumpUntil([&] { return controller_.StartEnabled(); });
  EXPECT_FALSE(controller_.VersionsPending());
  EXPECT_EQ(controller_.StatusId(), kTextReady);
  EXPECT_EQ(controller_.InstalledVersion(1), "1.01");
  EXPECT_EQ(controller_.InstalledVersion(2), "105");
  EXPECT_EQ(controller_.InstalledVersion(0), "---");
  EXPECT_EQ(view_.installedLabel, "1.01");
  EXPECT_EQ(CountOf(device_.Codes(), 0x0006), 6u);
}

// A reading that is done but not yet handled when its device leaves (and perhaps comes
// again, its new reading under way) is dropped: it would show a gone device's versions.
TEST_F(Controller, BackgroundReadingOfAGoneConnectionNeverLands) {
  for (const bool comesAgain : {false, true}) {
    SCOPED_TRACE(comesAgain ? "the device came again" : "the device left");
    FakeView view;
    QueueSink sink;
    FakeHidBackend backend;
    FakeDevice fake(backend);
    UpdaterController controller(view, sink, timing_, &backend);
    controller.SetSystemGuard(guard_);
    controller.SetBackgroundVersionReads(true);
    QueueSink::Message stale{};
    // Hands messages to the controller until `done`, keeping back the version reading's.
    auto pump = [&](const std::function<bool()>& done) {
      while (!done()) {
        QueueSink::Message m;
        ASSERT_TRUE(sink.Take(&m)) << "nothing more was posted";
        if (m.message == kMsgInstalledVersions && stale.message == 0) {
          stale = m;
        } else {
          controller.HandleMessage(m.message, m.wParam, 0);
        }
      }
    };
    fake.SetVersions({{kSelector1, "1.01"}});
    fake.AttachNormal();
    controller.BeginStartUp();
    ASSERT_TRUE(controller.CompleteStartUp(test::Parsed(PackageBytes("1.05", "1.05"))));
    pump([&] { return stale.message != 0; });

    fake.Unplug();
    pump([&] { return !controller.ChannelConnected(); });
    if (comesAgain) {
      fake.SetVersions({{kSelector1, "1.02"}});
      fake.AttachNormal();
      fake.Current().HoldInput(true);
      pump([&] { return controller.VersionsPending(); });
      fake.Current().WaitForHeldInput();
    }
    controller.HandleMessage(stale.message, stale.wParam, 0);
    EXPECT_EQ(controller.InstalledVersion(1), "");
    EXPECT_EQ(view.installedLabel, "");
    EXPECT_FALSE(controller.StartEnabled());
    EXPECT_EQ(controller.StatusId(), kTextConnectDevice);
    EXPECT_EQ(controller.VersionsPending(), comesAgain);
    if (!comesAgain)
      continue;

    fake.Current().HoldInput(false);
    pump([&] { return controller.StartEnabled(); });
    EXPECT_EQ(controller.InstalledVersion(1), "1.02");
    EXPECT_EQ(view.installedLabel, "1.02");
  }
}

// The window goes while a query waits for its answer: the reading is ended and joined
// before the channel and the controller go (the sanitizers watch this).
TEST_F(Controller, WindowClosedWhileTheVersionsAreReadEndsTheReading) {
  struct ClosingView : FakeView {
    std::function<void()> onHide;
    void HideProgress() override {
      FakeView::HideProgress();
      if (onHide)
        onHide();
    }
  } view;
  QueueSink sink;
  auto controller = std::make_unique<UpdaterController>(view, sink, timing_, &backend_);
  controller->SetBackgroundVersionReads(true);
  device_.SetVersions({{kSelector1, "1.01"}});
  device_.AttachNormal();
  FakeHidInterface& device = device_.Current();
  device.HoldInput(true);
  controller->BeginStartUp();
  ASSERT_TRUE(controller->CompleteStartUp(test::Parsed(PackageBytes("1.05", "1.05"))));
  while (!controller->VersionsPending()) {
    QueueSink::Message m;
    ASSERT_TRUE(sink.Take(&m));
    controller->HandleMessage(m.message, m.wParam, 0);
  }
  device.WaitForHeldInput();

  // The answer comes while the window is already going.
  view.onHide = [&] { device.HoldInput(false); };
  controller->OnWindowDestroyed();
  EXPECT_FALSE(controller->VersionsPending());
  EXPECT_FALSE(controller->ChannelConnected());
  EXPECT_FALSE(controller->StartEnabled());
  controller.reset();
}

// A written update is called updated only when the device comes back in normal mode and
// every written component reads back the package's version value; otherwise the window
// shows 4006 with the component and both versions, and the history says why.
TEST_F(Controller, AWriteIsUpdatedOnlyWhenTheDeviceReadsBackThePackagesVersions) {
  const struct {
    const char* name;
    std::map<std::uint8_t, std::string> before;
    std::map<std::uint8_t, std::string> after;
    int mismatchKind;  // -1: verified
    const char* installed;
  } cases[] = {
      {"taken",
       {{kSelector1, "1.01"}, {kSelector2, "1.05"}},
       {{kSelector1, "1.05"}, {kSelector2, "1.05"}},
       -1,
       ""},
      {"old version kept",
       {{kSelector1, "1.01"}, {kSelector2, "1.05"}},
       {{kSelector1, "1.01"}, {kSelector2, "1.05"}},
       1,
       "1.01"},
      {"downgrade not taken",
       {{kSelector1, "1.07"}, {kSelector2, "1.05"}},
       {{kSelector1, "1.07"}, {kSelector2, "1.05"}},
       1,
       "1.07"},
      {"newer than the package",
       {{kSelector1, "1.01"}, {kSelector2, "1.01"}},
       {{kSelector1, "1.05"}, {kSelector2, "1.06"}},
       2,
       "1.06"},
      {"never readable",
       {{kSelector1, "1.01"}, {kSelector2, "1.05"}},
       {{kSelector1, "1.05"}},
       2,
       "---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HistoryFolder folder;
    FakeView view;
    QueueSink sink;
    FakeHidBackend backend;
    FakeDevice device{backend};
    FakeSystemGuard guard{device};
    UpdaterController controller{view, sink, timing_, &backend};
    controller.SetSystemGuard(guard);
    controller.SetHistory(std::make_shared<UpdateHistory>(folder.State(), "test"));
    device.SetVersions(c.before);
    device.SetVersionsAfterUpdate(c.after);
    device.AttachNormal();
    controller.BeginStartUp();
    ASSERT_TRUE(controller.CompleteStartUp(test::Parsed(PackageBytes("1.05", "1.05"))));
    const auto pump = [&](const std::function<bool()>& done) {
      PumpMessages(sink, controller, done);
    };
    pump([&] { return controller.StartEnabled(); });
    controller.OnStart();  // the downgrade asks first; the view says OK
    ASSERT_EQ(controller.State(), DialogState::kUpdating);
    pump([&] { return controller.State() == DialogState::kFinished; });

    const bool verified = c.mismatchKind < 0;
    EXPECT_THAT(view.results, ElementsAre(kResultOk)) << "the ResultCode stays 0";
    EXPECT_THAT(view.verified, ElementsAre(verified));
    EXPECT_EQ(controller.StatusId(), verified ? kTextUpdated : kTextUpdateFailed);
    EXPECT_NE(std::find(view.statuses.begin(), view.statuses.end(), kTextVerifying),
              view.statuses.end())
        << "the window said it waits";
    const UpdateDetail& detail = controller.LastDetail();
    const HistoryContents history = ReadHistory(folder.State());
    ASSERT_EQ(history.attempts.size(), 1u);
    const HistoryAttempt& attempt = history.attempts[0];
    EXPECT_EQ(attempt.verified, verified);
    if (verified) {
      EXPECT_TRUE(detail.IsEmpty());
      EXPECT_EQ(attempt.text, "Firmware has been updated.");
      EXPECT_THAT(attempt.verifyReason, IsEmpty());
      ASSERT_TRUE(attempt.after.has_value()) << "the versions read back are kept";
      EXPECT_EQ((*attempt.after)[1], "1.05");
      continue;
    }
    ASSERT_EQ(detail.step, UpdateStep::kVerify);
    EXPECT_EQ(detail.verify.problem, VerifyProblem::kMismatch);
    EXPECT_EQ(detail.verify.kind, c.mismatchKind);
    EXPECT_EQ(detail.verify.installed, c.installed);
    const std::string reason = DetailReason(detail, kUiEnglish);
    EXPECT_THAT(reason, HasSubstr(std::string("reports version ") + c.installed));
    EXPECT_THAT(reason, HasSubstr("the package holds 1.05"));
    ASSERT_EQ(view.resultDetails.size(), 1u);
    EXPECT_EQ(view.resultDetails[0].verify.kind, c.mismatchKind);
    EXPECT_EQ(attempt.text, "Failed to update firmware.");
    EXPECT_EQ(attempt.verifyReason, reason);
    EXPECT_THAT(attempt.resultLine, HasSubstr("\"verified\":false"));
  }
}

// A device that does not come back within the update-mode wait: the outcome says so.
// (The update itself is not run: its end is handed to the controller directly.)
TEST_F(Controller, ADeviceThatDoesNotComeBackIsNotVerified) {
  Timing timing = timing_;
  timing.waitUpdateMode = Millis{30};
  UpdaterController controller{view_, sink_, timing, &backend_};
  controller.SetSystemGuard(guard_);
  controller.BeginStartUp();
  ASSERT_TRUE(controller.CompleteStartUp(test::Parsed(PackageBytes("1.05", "1.05"))));
  controller.OnUpdateFinished(kResultOk);
  EXPECT_EQ(controller.State(), DialogState::kVerifying);
  EXPECT_EQ(controller.StatusId(), kTextVerifying);
  EXPECT_FALSE(view_.startEnabled);
  EXPECT_THAT(view_.results, IsEmpty()) << "no outcome while waiting";
  while (controller.State() == DialogState::kVerifying) {
    QueueSink::Message m;
    ASSERT_TRUE(sink_.Take(&m)) << "the clock stopped before the wait ended";
    controller.HandleMessage(m.message, m.wParam, 0);
  }
  EXPECT_THAT(view_.verified, ElementsAre(false));
  EXPECT_EQ(controller.StatusId(), kTextUpdateFailed);
  const UpdateDetail& detail = controller.LastDetail();
  EXPECT_EQ(detail.verify.problem, VerifyProblem::kNotBack);
  EXPECT_GE(detail.verify.waitedMs, 30u);
  EXPECT_THAT(DetailReason(detail, kUiEnglish), HasSubstr("did not come back in normal mode"));
  EXPECT_THAT(DetailJson(detail), HasSubstr("\"reason\": \"not-back\""));
}

// Closing the window while it waits for the device ends the program; the history records
// the write as not verified.
TEST_F(Controller, ClosingWhileWaitingForTheDeviceRecordsNotVerified) {
  test::HistoryFolder folder;
  controller_.SetHistory(std::make_shared<UpdateHistory>(folder.State(), "test"));
  device_.SetVersionsAfterUpdate(std::nullopt);
  StartUpWithDevice({{kSelector1, "1.01"}, {kSelector2, "1.05"}});
  controller_.OnStart();
  PumpUntil([&] { return controller_.State() == DialogState::kVerifying; });
  EXPECT_EQ(controller_.StatusId(), kTextVerifying);
  EXPECT_FALSE(view_.progressShown);
  controller_.OnCloseCommand();  // not refused, as it is while writing
  EXPECT_THAT(view_.quits, ElementsAre(2));
  EXPECT_EQ(controller_.State(), DialogState::kClosing);
  EXPECT_THAT(view_.results, IsEmpty());

  const HistoryContents history = ReadHistory(folder.State());
  ASSERT_EQ(history.attempts.size(), 1u);
  EXPECT_EQ(history.attempts[0].result, kResultOk);
  EXPECT_EQ(history.attempts[0].verified, false);
  EXPECT_EQ(history.attempts[0].text,
            "The firmware was written, but its versions were not checked.");
  EXPECT_THAT(history.attempts[0].verifyReason,
              HasSubstr("closed before the TBR-5400KD came back"));
}

}  // namespace
}  // namespace tbr

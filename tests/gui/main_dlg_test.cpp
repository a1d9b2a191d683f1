/*
 * Drives the updater's main window through whole sessions against simulated, scripted or refusing
 * devices. The fixture makes a device, wraps it in a backend and creates the window, whose license
 * dialog is answered by a timer queued beforehand. Tests then run the event loop with WaitUntil
 * until the window shows the state they need, since device reports and update results reach it
 * while events are handled. Message boxes are answered and recorded, not shown. The window keeps
 * plain pointers to what a test lends it, so it has to be destroyed before a backend or guard it
 * was given.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "app/single_instance.h"
#include "app/system_guard.h"
#include "app/ui_strings.h"
#include "chat_device.h"
#include "common/device_ids.h"
#include "desktop/control_ids.h"
#include "fake_hid_backend.h"
#include "fast_timing.h"
#include "frames.h"
#include "gui_test_support.h"
#include "package_signing.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "ui/app_message_event.h"
#include "ui/dialog_units.h"
#include "ui/folder_opener.h"
#include "ui/license_dlg.h"
#include "ui/progress_dlg.h"
#include "ui/updater_app.h"
#include "workflow/device_state.h"
#include "workflow/device_watcher.h"
#include "workflow/update_detail.h"
#include "workflow/updater_controller.h"

namespace tbr {
namespace {

using namespace std::chrono_literals;

using test::FastTiming;

// Runs the event loop until `done` holds (false after a generous failsafe).
template <typename Pred>
bool WaitUntil(Pred done) {
  // A steady clock keeps the limit at 30 seconds even if the system's time of day is changed
  // during the test.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    // qWait handles events while it waits. A plain sleep would hold up this thread, and the posted
    // reports that `done` waits for would never be handled.
    QTest::qWait(1);
  }
  return true;
}

// Only queues the answer, so it has to be called before the code that opens the license dialog;
// Start and the UpdaterApp tests keep that order.
void AnswerLicense(bool accept) {
  test::OnNextModal([accept](QWidget* modal) {
    auto* license = qobject_cast<CLicenseDlg*>(modal);
    // Any other modal dialog opening first fails the test here instead of being clicked blindly.
    ASSERT_NE(license, nullptr);
    if (accept) {
      // On the indicator: the control is wider than a short text.
      QWidget* acceptButton = FindControl(license, kIdAccept);
      QTest::mouseClick(acceptButton, Qt::LeftButton, {}, QPoint(4, acceptButton->height() / 2));
      QTest::mouseClick(qobject_cast<QAbstractButton*>(FindControl(license, kIdOk)),
                        Qt::LeftButton);
    } else {
      QTest::mouseClick(qobject_cast<QAbstractButton*>(FindControl(license, kIdCancel)),
                        Qt::LeftButton);
    }
  });
}

// A watcher for a system that has no thread to give it.
class WatcherWithoutThread : public CDeviceWatcher {
 public:
  using CDeviceWatcher::CDeviceWatcher;

 protected:
  // Throws the error std::thread itself gives when the system is out of threads, so the start-up
  // path for that case can be tested without using up the system's threads.
  std::thread SpawnSystemThread(std::function<void()>) override {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
};

// Fixture for tests of the main window. A test calls MakeDevice, adjusts what Options returns if
// it needs to, and then calls Start; StartReady does all of this for the plain case and also waits
// for the Ready status.
class MainDlgTest : public ::testing::Test {
 protected:
  // Null arguments keep the defaults of the device's configuration. An ASSERT leaves only this
  // function, so a versions or faults text that does not parse is recorded as a failure while the
  // caller runs on without a new device.
  void MakeDevice(const char* versions = nullptr, const char* faults = nullptr) {
    sim::DeviceConfig config;
    // A short mode switch keeps a whole update quick.
    config.modeSwitchDelay = 5ms;
    if (versions != nullptr) {
      ASSERT_FALSE(sim::ParseVersions(versions, &config.versions));
    }
    if (faults != nullptr) {
      ASSERT_FALSE(config.faults.Parse(faults));
    }
    device_ =
        std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
    backend_ = std::make_unique<sim::InProcessBackend>(device_);
  }

  MainDlgOptions Options(UiLanguage language = kUiEnglish) {
    MainDlgOptions options;
    options.language = language;
    options.product = BuiltInProductData();
    options.timing = FastTiming();
    // The pointer is plain and is null if MakeDevice has not run. Tests that bring their own
    // backend call this first and then overwrite the field.
    options.backend = backend_.get();
    options.package = [] { return BuiltinPackage(); };
    return options;
  }

  bool Start(MainDlgOptions options, bool acceptLicense = true) {
    dialog_ = std::make_unique<CUpdaterDlg>(std::move(options));
    // The answer has to be queued between construction and Create: Create runs the license dialog
    // and returns only after it has been answered. The window stays in dialog_ even when Create
    // gives false, so that a test can still read its quit code.
    AnswerLicense(acceptLicense);
    return dialog_->Create();
  }

  bool StartReady() {
    // A simulated device with default versions and no faults. The result is false if start-up
    // fails or the window is not Ready within WaitUntil's limit.
    MakeDevice();
    return Start(Options()) && WaitUntil([&] { return dialog_->statusId() == kTextReady; });
  }

  QPushButton* Button(int id) const {
    return qobject_cast<QPushButton*>(FindControl(dialog_.get(), id));
  }
  QLabel* Label(int id) const { return qobject_cast<QLabel*>(FindControl(dialog_.get(), id)); }
  // Emphasis means both bold and red; a status with only one of the two counts as plain.
  bool StatusIsBoldRed() const {
    QLabel* status = Label(kIdStatusLine);
    return status->font().bold() &&
           status->palette().color(QPalette::WindowText) == QColor(Qt::red);
  }
  DialogState State() { return dialog_->controller().State(); }

  void TearDown() override {
    // The window goes first, as it still holds the plain pointer to the backend.
    dialog_.reset();
    backend_.reset();
  }

  // Members are destroyed in reverse order, so the recorder, declared first, outlives the window
  // and still answers a box that comes up while the window is being taken down.
  test::BoxRecorder boxes_;
  std::shared_ptr<sim::SimulatedDevice> device_;
  std::unique_ptr<sim::InProcessBackend> backend_;
  std::unique_ptr<CUpdaterDlg> dialog_;
};

TEST_F(MainDlgTest, DeviceArrivalDepartureAndReturn) {
  ASSERT_TRUE(StartReady());
  EXPECT_TRUE(StatusIsBoldRed());
  EXPECT_TRUE(Button(kIdStart)->isEnabled());
  EXPECT_TRUE(dialog_->IsDialogEnabled());
  // The version label is waited for separately, so the test does not depend on it being filled at
  // the very moment the status turns to Ready.
  ASSERT_TRUE(
      WaitUntil([&] { return !dialog_->installedVersionLabels().front()->text().isEmpty(); }));
  // By default the simulated device has 1.00 while the built-in package holds 1.05, so a plain
  // Start has something to update and asks no question.
  EXPECT_EQ(dialog_->installedVersionLabels().front()->text(), QStringLiteral("1.00"));
  EXPECT_EQ(dialog_->packageVersionLabels().front()->text(), QStringLiteral("1.05"));
  EXPECT_EQ(Label(kIdStatusLine)->text(),
            QString::fromStdString(LoadUiString(kTextReady, kUiEnglish)));

  device_->Unplug();
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextConnectDevice; }));
  EXPECT_TRUE(StatusIsBoldRed());
  EXPECT_FALSE(Button(kIdStart)->isEnabled());
  // The old version must go with the device; the next unit plugged in may hold another one.
  EXPECT_TRUE(dialog_->installedVersionLabels().front()->text().isEmpty());

  device_->Plug(sim::DeviceMode::kNormal);
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextReady; }));
  EXPECT_TRUE(Button(kIdStart)->isEnabled());
  EXPECT_TRUE(boxes_.boxes().empty());
}

// A device slow to tell its versions does not hold up the window: its events are handled
// while the answer is held back, and the labels and Start follow when it comes.
TEST_F(MainDlgTest, TheWindowRunsOnWhileTheDeviceHoldsItsVersions) {
  FakeHidBackend fake;
  FakeHidInterface& device = fake.Add(kUsbVendorId, kProductIdNormal);
  test::ChatDevice chat(device);
  // Replies to code 0x0006 with the text 1.01, which the label must show at the end, and to every
  // other request with a bare acknowledgement.
  chat.SetResponder([](const test::Bytes& request) {
    const std::uint16_t code = test::CodeOf(request);
    if (code != 0x0006)
      return test::Reply(test::Frame(test::kSetAck, code));
    return test::Reply(
        test::ResponseFrame(test::kGetReply, code, request[3], 16, {'1', '.', '0', '1'}));
  });
  // Held before the window exists, so that not even the first answer can slip through.
  device.HoldInput(true);
  MainDlgOptions options = Options();
  options.backend = &fake;
  ASSERT_TRUE(Start(std::move(options)));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->controller().VersionsPending(); }));
  // Makes sure an answer is really waiting behind the hold. Without this the checks below could
  // run before the device had been asked at all.
  device.WaitForHeldInput();

  // Any event would do to show that the loop runs. This one leaves a trace that can be waited for,
  // the controller's access problem, without needing the device to answer.
  QCoreApplication::postEvent(
      dialog_.get(),
      new AppMessageEvent(kMsgDeviceAccess, static_cast<std::intptr_t>(DeviceAccessProblem::kBusy),
                          0));
  ASSERT_TRUE(WaitUntil(
      [&] { return dialog_->controller().AccessProblem() == DeviceAccessProblem::kBusy; }));
  EXPECT_TRUE(dialog_->controller().VersionsPending()) << "the answer is still held";
  EXPECT_FALSE(Button(kIdStart)->isEnabled());
  EXPECT_TRUE(dialog_->installedVersionLabels().front()->text().isEmpty());

  device.HoldInput(false);
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextReady; }));
  EXPECT_TRUE(Button(kIdStart)->isEnabled());
  EXPECT_EQ(dialog_->installedVersionLabels().front()->text(), QStringLiteral("1.01"));
  // The fake and the chat are locals of this test and the window is a member of the fixture, so
  // the window has to go before they do.
  dialog_.reset();
}

// Two units attached (one in each mode): the window says so, Start stays off and a click
// does nothing, until one unit remains.
TEST_F(MainDlgTest, TwoUnitsKeepStartOffUntilOneRemains) {
  sim::DeviceConfig config;
  config.modeSwitchDelay = 5ms;
  device_ = std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
  // Changed only after the first device was made, so the first starts in normal mode and the
  // second in update mode.
  config.initialMode = sim::DeviceMode::kUpdate;
  auto second =
      std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
  backend_ = std::make_unique<sim::InProcessBackend>(
      std::vector<std::shared_ptr<sim::SimulatedDevice>>{device_, second});
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextSeveralUnits; }));
  EXPECT_EQ(Label(kIdStatusLine)->text(),
            QString::fromStdString(LoadUiString(kTextSeveralUnits, kUiEnglish)));
  EXPECT_FALSE(Button(kIdStart)->isEnabled());
  // Calls the controller directly, because a click on the disabled button would never get there.
  // The controller has to refuse by itself while two units are attached.
  dialog_->controller().OnStart();
  EXPECT_EQ(State(), DialogState::kReady);
  EXPECT_FALSE(dialog_->progressDialog().isVisible());

  // Removing the unit in update mode leaves the normal one, and the window must recover to Ready
  // without a restart.
  second->Unplug();
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextReady; }));
  EXPECT_TRUE(Button(kIdStart)->isEnabled());
  EXPECT_TRUE(boxes_.boxes().empty());
}

// A machine on a nearly empty battery: nothing starts, a box says what to do, and the
// window stays Ready for the next Start.
TEST_F(MainDlgTest, ANearlyEmptyBatteryShowsWhyAndStaysReady) {
  // Reports a machine running on battery with a charge of 4 and offers no sleep block. It is
  // declared before the window is used, and the window is reset below while it still exists.
  struct EmptyBattery final : SystemGuard {
    SleepBlockOutcome BlockSleep() override { return {nullptr, "not asked"}; }
    PowerState ReadPowerState() override { return {true, 4.0}; }
  } battery;
  ASSERT_TRUE(StartReady());
  dialog_->controller().SetSystemGuard(battery);
  QTest::mouseClick(Button(1005), Qt::LeftButton);
  // No wait is needed: the power state is checked and the box answered within the click itself.
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, BoxKind::kInformation);
  EXPECT_EQ(boxes_.boxes()[0].text,
            QString::fromStdString(LoadUiString(kTextBatteryLow, kUiEnglish)));
  EXPECT_EQ(State(), DialogState::kReady);
  EXPECT_EQ(dialog_->statusId(), kTextReady);
  EXPECT_TRUE(Button(1005)->isEnabled());
  EXPECT_FALSE(dialog_->progressDialog().isVisible());
  EXPECT_FALSE(dialog_->isQuitRequested());
  dialog_.reset();  // before the guard it was given
}

TEST_F(MainDlgTest, WholeUpdateEndsWithCloseFocused) {
  ASSERT_TRUE(StartReady());
  QTest::mouseClick(Button(kIdStart), Qt::LeftButton);
  // The state changes within the click, so it is checked without a wait. Running the event loop
  // first could let the update go further and make the checks below depend on timing.
  EXPECT_EQ(State(), DialogState::kUpdating);
  EXPECT_EQ(dialog_->statusId(), kTextUpdating);
  EXPECT_FALSE(StatusIsBoldRed());
  EXPECT_TRUE(dialog_->progressDialog().isVisible());
  EXPECT_FALSE(dialog_->IsDialogEnabled());
  EXPECT_FALSE(Button(kIdCancelClose)->isEnabled());

  // The window's close is ignored while updating; so is Escape.
  EXPECT_FALSE(dialog_->close());
  test::PressKey(dialog_.get(), Qt::Key_Escape);
  // Handles anything the key press may have queued, so a quit that only arrives later would be
  // noticed by the next check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog_->isQuitRequested());

  ASSERT_TRUE(WaitUntil([&] { return State() == DialogState::kFinished; }));
  EXPECT_EQ(dialog_->statusId(), kTextUpdated);
  EXPECT_FALSE(StatusIsBoldRed());
  EXPECT_FALSE(dialog_->progressDialog().isVisible());
  EXPECT_TRUE(dialog_->IsDialogEnabled());
  // After an update Start stays off: Finished allows nothing but closing, and the second button
  // now reads Close.
  EXPECT_FALSE(Button(kIdStart)->isEnabled());
  EXPECT_EQ(Button(kIdCancelClose)->text(), QStringLiteral("Close"));
  EXPECT_EQ(dialog_->focusWidget(), Button(kIdCancelClose));
  EXPECT_FALSE(dialog_->packageVersionLabels()[0]->isEnabled());
  EXPECT_FALSE(dialog_->packageVersionLabels()[1]->isEnabled());
  // Asks only that component 0x21 still reports a version after the update, not which one.
  EXPECT_EQ(device_->Version(0x21).has_value(), true);
  EXPECT_FALSE(Button(kIdFailureDetails)->isVisible()) << "no details after a success";
  EXPECT_FALSE(dialog_->detailsAction()->isVisible());

  // Enter never closes, not even on the focused Close button; Escape does now.
  test::PressKey(dialog_.get(), Qt::Key_Return);
  // Qt tells the main Return key from the keypad's Enter, so both are tried.
  test::PressKey(dialog_.get(), Qt::Key_Enter);
  EXPECT_FALSE(dialog_->isQuitRequested());
  test::PressKey(dialog_.get(), Qt::Key_Escape);
  EXPECT_TRUE(dialog_->isQuitRequested());
  EXPECT_EQ(dialog_->quitCode(), kExitClosed);
  EXPECT_TRUE(boxes_.boxes().empty());
}

// A device that takes the image but keeps its old version: the write is not called an
// update. The window says it waits for the device, then shows 4006 with the component and
// both versions behind Details...
TEST_F(MainDlgTest, AWriteTheDeviceDoesNotTakeIsShownAsFailed) {
  // The fault applies every time, so the device goes on reporting its old version however often it
  // is asked after the write.
  MakeDevice(nullptr, "keep-version times=all");
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextReady; }));
  QTest::mouseClick(Button(kIdStart), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return State() != DialogState::kUpdating; }));
  // Verifying may already be over when the loop looks again, so its appearance is checked only if
  // the window is still in it. Waiting for that state itself could miss it and run into the time
  // limit.
  if (State() == DialogState::kVerifying) {
    EXPECT_EQ(dialog_->statusId(), kTextVerifying);
    EXPECT_FALSE(Button(kIdStart)->isEnabled());
  }
  ASSERT_TRUE(WaitUntil([&] { return State() == DialogState::kFinished; }));
  // A result of 0 covers only the transfer. The failure comes from comparing versions afterwards,
  // which is why the status and this result differ.
  EXPECT_EQ(dialog_->controller().LastResult(), 0) << "the device acknowledged every step";
  EXPECT_EQ(dialog_->statusId(), kTextUpdateFailed);
  EXPECT_TRUE(StatusIsBoldRed());
  EXPECT_TRUE(Button(kIdFailureDetails)->isVisible());
  const UpdateDetail& detail = dialog_->controller().LastDetail();
  ASSERT_EQ(detail.step, UpdateStep::kVerify);
  EXPECT_EQ(detail.verify.problem, VerifyProblem::kMismatch);
  QTest::mouseClick(Button(kIdFailureDetails), Qt::LeftButton);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  const BoxRequest& box = boxes_.boxes()[0];
  EXPECT_EQ(box.kind, BoxKind::kWarning);
  // The versions are taken from the recorded detail, so the test need not repeat them. The check
  // further down that the two differ keeps this from passing on two equal texts.
  EXPECT_TRUE(box.text.contains(QStringLiteral("reports version ") +
                                QString::fromStdString(detail.verify.installed)))
      << box.text.toStdString();
  EXPECT_TRUE(box.text.contains(QStringLiteral("the package holds ") +
                                QString::fromStdString(detail.verify.package)));
  EXPECT_NE(detail.verify.installed, detail.verify.package);
  EXPECT_TRUE(box.expandable.contains(QStringLiteral("Step: verify")));
}

// While the window waits for the device after the write, Close works and ends the
// program (the controller's tests check what the history records).
TEST_F(MainDlgTest, CloseWorksWhileWaitingForTheDevice) {
  // The device leaves during the update's last steps and nothing here plugs it in again, so the
  // window stays in Verifying long enough for Close to be tried.
  MakeDevice(nullptr, "unplug code=0x0001 param=1");
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextReady; }));
  QTest::mouseClick(Button(kIdStart), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return State() == DialogState::kVerifying; }));
  EXPECT_EQ(dialog_->statusId(), kTextVerifying);
  EXPECT_EQ(Label(kIdStatusLine)->text(),
            QString::fromStdString(LoadUiString(kTextVerifying, kUiEnglish)));
  EXPECT_FALSE(dialog_->progressDialog().isVisible());
  EXPECT_FALSE(Button(kIdStart)->isEnabled());
  // Asserted before the click, since a click on a disabled button does nothing and the quit check
  // would then fail without showing why.
  ASSERT_TRUE(Button(kIdCancelClose)->isEnabled());
  QTest::mouseClick(Button(kIdCancelClose), Qt::LeftButton);
  EXPECT_TRUE(dialog_->isQuitRequested());
  EXPECT_EQ(dialog_->quitCode(), kExitClosed);
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(MainDlgTest, FailedUpdateShowsFailureEmphasized) {
  // The device refuses the first block on every try, so no repetition can save the update and it
  // must end as failed.
  MakeDevice(nullptr, "reject-block block=0 times=all");
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextReady; }));
  QTest::mouseClick(Button(kIdStart), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return State() == DialogState::kFinished; }));
  EXPECT_EQ(dialog_->statusId(), kTextUpdateFailed);
  EXPECT_TRUE(StatusIsBoldRed());
  EXPECT_NE(dialog_->controller().LastResult(), 0);
  EXPECT_EQ(Button(kIdCancelClose)->text(), QStringLiteral("Close"));
  EXPECT_FALSE(dialog_->isQuitRequested());

  // The reason is offered beside the status, by a button that leaves the focus on Close
  // and by the context menu.
  QPushButton* details = Button(kIdFailureDetails);
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isVisible());
  EXPECT_TRUE(details->isEnabled());
  EXPECT_EQ(details->text(), QStringLiteral("&Details..."));
  // Details sits left of Start and below the status line, so it covers neither.
  EXPECT_LT(details->geometry().right(), Button(kIdStart)->geometry().left());
  EXPECT_GT(details->geometry().top(), Label(kIdStatusLine)->geometry().bottom());
  EXPECT_EQ(dialog_->focusWidget(), Button(kIdCancelClose));
  EXPECT_TRUE(dialog_->detailsAction()->isVisible());
  EXPECT_TRUE(dialog_->actions().contains(dialog_->detailsAction()));
  ASSERT_TRUE(boxes_.boxes().empty());
  QTest::mouseClick(details, Qt::LeftButton);
  // The click and the menu entry have to give the same box. The loop below compares both records
  // with the first one.
  dialog_->detailsAction()->trigger();
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  for (const BoxRequest& box : boxes_.boxes()) {
    EXPECT_EQ(box.kind, BoxKind::kWarning);
    EXPECT_EQ(box.owner, dialog_.get());
    EXPECT_EQ(box.text, boxes_.boxes()[0].text);
    EXPECT_EQ(box.expandable, boxes_.boxes()[0].expandable);
  }
  // The reason in the window's language and what the window allows (Start stays off), the
  // particulars as labelled lines behind the box's button.
  const UpdateDetail& detail = dialog_->controller().LastDetail();
  ASSERT_FALSE(detail.IsEmpty());
  // The text is the reason, an empty line and the advice, each in the window's language. It is
  // built here from the same functions the program offers, so a reworded string does not break the
  // test.
  EXPECT_EQ(boxes_.boxes()[0].text,
            QString::fromStdString(DetailReason(detail, kUiEnglish) + "\n\n" +
                                   LoadUiString(kTextWindowRetryAdvice, kUiEnglish)));
  EXPECT_EQ(boxes_.boxes()[0].expandable,
            QString::fromStdString(DetailLines(detail, dialog_->controller().LastRecording())));
  // A fixed text pins the actual reason; the comparison above would also hold if both sides named
  // a wrong one.
  EXPECT_TRUE(boxes_.boxes()[0].expandable.startsWith(QStringLiteral("Reason: block-refused\n")))
      << boxes_.boxes()[0].expandable.toStdString();
  EXPECT_FALSE(boxes_.boxes()[0].text.isEmpty());
  EXPECT_FALSE(boxes_.boxes()[0].expandable.isEmpty());
  // Enter does not press it either.
  details->setFocus();
  test::PressKey(dialog_.get(), Qt::Key_Return);
  EXPECT_EQ(boxes_.boxes().size(), 2u);
}

// The simulated device behind a door: while `refusal` is set, every open fails with it.
class RefusingBackend final : public HidBackend {
 public:
  explicit RefusingBackend(HidBackend& inner) : inner_(inner) {}
  // Atomic because the test changes it while the watcher may be opening the device on its own
  // thread.
  std::atomic<HidOpenError> refusal{HidOpenError::kNone};

  // Listing still works while opening is refused: that is how a device that is present but not
  // accessible looks to the program.
  std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override {
    // Read once, so that the decision and the error reported belong to the same value even if the
    // test changes it in between.
    const HidOpenError refused = refusal.load();
    if (refused == HidOpenError::kNone) {
      return inner_.Open(info, error);
    }
    *error = refused;
    return nullptr;
  }

 private:
  HidBackend& inner_;
};

// A device that is there but cannot be opened is explained in place of 4001, emphasized
// as 4001 is; the window grows to show the whole command and shrinks back once the
// device opens.
TEST_F(MainDlgTest, DeviceThatCannotBeOpenedIsExplainedInPlaceOf4001) {
  MakeDevice();
  RefusingBackend door(*backend_);
  // Set before Start, so the very first open is already refused and the window never shows Ready.
  door.refusal = HidOpenError::kPermissionDenied;
  MainDlgOptions options = Options();
  options.backend = &door;
  // The space in the folder makes the shell quotes in the shown command matter. The rules file is
  // named relative to the program: /opt/tbr 5400/bin leads to /opt/tbr 5400/lib/udev/rules.d.
  options.programDir = "/opt/tbr 5400/bin";
  ASSERT_TRUE(Start(options));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextAccessPermission; }));
  QLabel* status = Label(kIdStatusLine);
  EXPECT_TRUE(StatusIsBoldRed());
  EXPECT_FALSE(Button(kIdStart)->isEnabled());
  EXPECT_TRUE(status->text().startsWith(QStringLiteral("TBR-5400KD is connected, but you may not")))
      << status->text().toStdString();
  EXPECT_TRUE(status->text().endsWith(
      QStringLiteral("\nsudo install -m 0644 '/opt/tbr 5400/lib/udev/rules.d/70-tbr5400kd.rules' "
                     "/etc/udev/rules.d/")))
      << status->text().toStdString();
  // heightForWidth gives the height the wrapped text needs at the label's present width.
  EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "nothing is cut off";
  EXPECT_LT(status->geometry().bottom(), Button(kIdStart)->geometry().top());
  EXPECT_LE(Button(kIdCancelClose)->geometry().bottom(), dialog_->height());
  const int grownHeight = dialog_->height();

  door.refusal = HidOpenError::kNone;
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextReady; }));
  EXPECT_LT(dialog_->height(), grownHeight);
  // The label must return to the 29 units of its template, converted with the font in use, and not
  // merely become smaller than before.
  EXPECT_EQ(status->height(),
            DialogBaseUnits::ForFont(dialog_->font()).ToPixels(QRect(9, 66, 153, 29)).height());

  // Another program takes it; then it leaves.
  door.refusal = HidOpenError::kBusy;
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextAccessBusy; }));
  EXPECT_TRUE(StatusIsBoldRed());
  EXPECT_EQ(status->text(), QStringLiteral("TBR-5400KD is connected, but another program is "
                                           "using it. Close that program."));
  // The refusal is still set when the device leaves: absence has to win over the access problem,
  // or the window would go on claiming that the device is connected.
  device_->Unplug();
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextConnectDevice; }));
  EXPECT_TRUE(boxes_.boxes().empty());
  // `door` is a local that the window still points to, so the window has to go first.
  dialog_.reset();
}

TEST_F(MainDlgTest, NoUpdateNeededQuestion) {
  // Both components already hold 1.05, the version in the built-in package, so Start has to ask
  // before it writes.
  MakeDevice("0x21=1.05,0x20=1.05");
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextReady; }));
  // The question depends on the installed version having been read, so the click waits for it.
  ASSERT_TRUE(WaitUntil([&] { return dialog_->controller().InstalledVersion(1) == "1.05"; }));

  // The first round declines and must leave everything as it was; the second proves that the same
  // window can still start afterwards.
  boxes_.SetAnswer(QMessageBox::Cancel);
  QTest::mouseClick(Button(kIdStart), Qt::LeftButton);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, BoxKind::kOkCancel);
  EXPECT_EQ(boxes_.boxes()[0].owner, dialog_.get());
  EXPECT_EQ(boxes_.boxes()[0].text, QStringLiteral("No update needed. \r\n\r\nStart update?"));
  EXPECT_EQ(State(), DialogState::kReady);
  EXPECT_FALSE(dialog_->progressDialog().isVisible());

  boxes_.SetAnswer(QMessageBox::Ok);
  QTest::mouseClick(Button(kIdStart), Qt::LeftButton);
  EXPECT_EQ(State(), DialogState::kUpdating);
  ASSERT_TRUE(WaitUntil([&] { return State() == DialogState::kFinished; }));
  EXPECT_EQ(dialog_->statusId(), kTextUpdated);
}

TEST_F(MainDlgTest, OkAfterTheDeviceWentStartsNothing) {
  MakeDevice("0x21=1.05,0x20=1.05");
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->controller().InstalledVersion(1) == "1.05"; }));
  // Takes the place of the fixture's recorder. The device leaves while the question is open, and
  // Ok is returned only after the shared device state has dropped to 0, so the controller must
  // look at the device again after the box and not rely on what it knew before.
  SetBoxAnswerer([&](const BoxRequest&) {
    device_->Unplug();
    EXPECT_TRUE(WaitUntil([] { return DeviceState().load() == 0; }));
    return QMessageBox::Ok;
  });
  QTest::mouseClick(Button(kIdStart), Qt::LeftButton);
  EXPECT_EQ(State(), DialogState::kReady);
  EXPECT_FALSE(dialog_->progressDialog().isVisible());
  // Counted at the device, so a request sent without any change in the window would be noticed as
  // well.
  EXPECT_EQ(device_->CountRequests(0x0900), 0);
}

TEST_F(MainDlgTest, DecliningTheLicenseQuitsWithTwoAndNeverProbes) {
  FakeHidBackend fake;
  MainDlgOptions options = Options();
  // The fake counts how often it is enumerated, which shows whether a watcher ever ran.
  options.backend = &fake;
  // The license is declined, so Create fails, but the window object stays and can be asked for its
  // quit code.
  EXPECT_FALSE(Start(options, false));
  EXPECT_EQ(dialog_->quitCode(), kExitClosed);
  EXPECT_EQ(State(), DialogState::kClosing);
  QTest::qWait(20);  // ten probe periods: a running watcher would have enumerated
  EXPECT_EQ(fake.EnumerateCount(), 0);
  EXPECT_TRUE(boxes_.boxes().empty());
  dialog_.reset();
}

// One way to make start-up fail: `spoil` changes options that would otherwise work, and `message`
// is the text the box must then show. The name becomes part of the test's name, where GoogleTest
// takes only letters, digits and underscores.
struct StartUpFailure {
  const char* name;
  void (*spoil)(MainDlgOptions&);
  int message;
};

// Joins the fixture with a parameter; WithParamInterface is used because MainDlgTest already
// brings in testing::Test.
class MainDlgStartUpFailureTest : public MainDlgTest,
                                  public ::testing::WithParamInterface<StartUpFailure> {};

TEST_P(MainDlgStartUpFailureTest, ShowsTheMessageAndQuitsWithThreeLeavingTheWindowDisabled) {
  MakeDevice();
  MainDlgOptions options = Options();
  GetParam().spoil(options);
  EXPECT_FALSE(Start(options));
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes_.boxes()[0].owner, dialog_.get());
  EXPECT_EQ(boxes_.boxes()[0].text,
            QString::fromStdString(LoadUiString(GetParam().message, kUiEnglish)));
  EXPECT_EQ(dialog_->quitCode(), kExitFailed);
  EXPECT_EQ(State(), DialogState::kClosing);
  EXPECT_FALSE(dialog_->IsDialogEnabled());
  EXPECT_FALSE(Button(kIdStart)->isEnabled());
  // Nothing follows the device: no watcher reports arrive.
  QCoreApplication::processEvents();
  // The status number is still 0, so no device report has set a text, although a device is
  // attached.
  EXPECT_EQ(dialog_->statusId(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MainDlgStartUpFailureTest,
    ::testing::Values(StartUpFailure{"UnreadablePackage",
                                     [](MainDlgOptions& options) {
                                       // Static, because the span returned later only points at
                                       // these bytes and they must outlive the call that set up
                                       // the options.
                                       static const std::uint8_t kGarbage[16] = {1, 2, 3};
                                       options.package = [] {
                                         return std::span<const std::uint8_t>(kGarbage);
                                       };
                                     },
                                     kTextPackageFailed},
                      StartUpFailure{
                          "WatcherCannotStart",
                          [](MainDlgOptions& options) {
                            // Only the making of the watcher is replaced. The package loads
                            // normally, so the failure comes from the thread alone.
                            options.makeWatcher = [](const Timing& timing, HidBackend* backend) {
                              return std::make_shared<WatcherWithoutThread>(timing, backend);
                            };
                          },
                          kTextDeviceNotFound}),
    [](const ::testing::TestParamInfo<StartUpFailure>& failure) { return failure.param.name; });

// A device report takes the focus to Cancel (kIdCancelClose) while this program has the focus;
// while another program has it, the report leaves it alone and the next activation moves it.
TEST_F(MainDlgTest, DeviceReportMovesTheFocusToCancelNowOrAtTheNextActivation) {
  ASSERT_TRUE(StartReady());
  // A report that leaves Start enabled, so nothing else moves the focus off it.
  const auto postDeviceReport = [&] {
    // Posts the kind of event a device report arrives as, with state 1, so the test does not have
    // to plug or unplug a device.
    QCoreApplication::postEvent(dialog_.get(), new AppMessageEvent(kMsgDeviceState, 1, 0));
    QCoreApplication::processEvents();
    ASSERT_TRUE(Button(kIdStart)->isEnabled());
  };

  // Setting the active window by hand stands in for the user switching programs.
  QApplication::setActiveWindow(dialog_.get());
  Button(kIdStart)->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), Button(kIdStart));
  postDeviceReport();
  EXPECT_EQ(QApplication::focusWidget(), Button(kIdCancelClose));

  Button(kIdStart)->setFocus();
  QApplication::setActiveWindow(nullptr);  // another program takes the focus
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  postDeviceReport();
  // With no active window the application has no focus widget. The window still remembers which
  // child will get the focus, and that must still be Start until it is activated again.
  EXPECT_EQ(QApplication::focusWidget(), nullptr);
  EXPECT_FALSE(dialog_->isActiveWindow());
  EXPECT_EQ(dialog_->focusWidget(), Button(kIdStart));
  // This activation makes up for the move that was put off, so the focus lands on Cancel although
  // Start was remembered.
  QApplication::setActiveWindow(dialog_.get());
  EXPECT_EQ(QApplication::focusWidget(), Button(kIdCancelClose));

  // The pending move is used up by that activation.
  Button(kIdStart)->setFocus();
  QApplication::setActiveWindow(nullptr);
  QApplication::setActiveWindow(dialog_.get());
  EXPECT_EQ(QApplication::focusWidget(), Button(kIdStart));
}

TEST_F(MainDlgTest, RefusedDropKeepsThePackageAndAGoodOneIsTaken) {
  ASSERT_TRUE(StartReady());
  QTemporaryDir dir;
  const std::string good = dir.filePath(QStringLiteral("good.pkg")).toStdString();
  {
    const auto package = BuiltinPackage();
    std::ofstream out(good, std::ios::binary);
    out.write(reinterpret_cast<const char*>(package.data()),
              static_cast<std::streamsize>(package.size()));
  }
  std::string error;
  // An outside package is taken only with a valid signature, so even the good copy has to be
  // signed.
  ASSERT_TRUE(test::SignPackageFile(good, error)) << error;
  // An endless device, a folder and a file that does not exist. /dev/zero would never end if it
  // were read, so the file's kind has to be checked before reading.
  for (const std::string& bad : {std::string("/dev/zero"), dir.path().toStdString(),
                                 dir.filePath(QStringLiteral("missing")).toStdString()}) {
    EXPECT_FALSE(dialog_->LoadPackageFile(bad)) << bad;
  }
  ASSERT_EQ(boxes_.boxes().size(), 3u);
  for (const BoxRequest& box : boxes_.boxes()) {
    EXPECT_EQ(box.text, QString::fromStdString(LoadUiString(kTextPackageFailed, 0)));
    // The details read "name: reason". The index plus 2 is where the reason starts, so for "a: b"
    // the test is 4 > 3, and an empty reason gives 3 > 3 and fails.
    EXPECT_GT(box.details.size(), box.details.indexOf(QStringLiteral(": ")) + 2)
        << "the file's name and the reason: " << box.details.toStdString();
  }
  EXPECT_TRUE(
      boxes_.boxes()[0].details.startsWith(QStringLiteral("/dev/zero: not a regular file")));
  EXPECT_EQ(dialog_->packageVersionLabels().front()->text(), QStringLiteral("1.05"));
  EXPECT_TRUE(dialog_->controller().SlotFilled(1));
  EXPECT_TRUE(dialog_->LoadPackageFile(good));
  // The count is still 3, so taking the good file raised no box.
  EXPECT_EQ(boxes_.boxes().size(), 3u);
}

// A --package file that cannot be used ends the program with 3 after a 5002 that names
// it and says why; the built-in package is never offered in its place.
TEST_F(MainDlgTest, AnUnusablePackageFileEndsStartUpAndNothingTakesItsPlace) {
  QTemporaryDir dir;
  const std::string trailing = dir.filePath(QStringLiteral("trailing.pkg")).toStdString();
  {
    const auto package = BuiltinPackage();
    std::ofstream out(trailing, std::ios::binary);
    out.write(reinterpret_cast<const char*>(package.data()),
              static_cast<std::streamsize>(package.size()));
    // One byte behind a complete package. It is signed with that byte included, so the signature
    // holds and the refusal has to come from the check of the package's own layout.
    out.put('\0');
  }
  std::string error;
  ASSERT_TRUE(test::SignPackageFile(trailing, error)) << error;
  const std::pair<std::string, const char*> kUnusable[] = {
      {dir.filePath(QStringLiteral("missing.pkg")).toStdString(), "No such file"},
      {dir.path().toStdString(), "not a regular file"},
      {trailing, "not a whole package"},
  };
  for (const auto& [file, reason] : kUnusable) {
    MakeDevice();
    MainDlgOptions options = Options();
    options.packageFile = file;
    // Made anew for each file, so each round expects exactly one box. It replaces the fixture's
    // recorder as the one that answers.
    test::BoxRecorder boxes;
    EXPECT_FALSE(Start(options)) << file;
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text,
              QString::fromStdString(LoadUiString(kTextPackageFailed, kUiEnglish)));
    EXPECT_TRUE(boxes.boxes()[0].details.startsWith(QString::fromStdString(file + ": ")));
    EXPECT_TRUE(boxes.boxes()[0].details.contains(QString::fromLatin1(reason)))
        << boxes.boxes()[0].details.toStdString();
    EXPECT_EQ(dialog_->quitCode(), kExitFailed);
    // The version row and slot 1 stay empty, which shows that the built-in package was not loaded
    // instead.
    EXPECT_TRUE(dialog_->packageVersionLabels().front()->text().isEmpty());
    EXPECT_FALSE(dialog_->controller().SlotFilled(1));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no wait cursor left behind";
    // The next round's MakeDevice replaces the backend this window still points to, so the window
    // has to go now.
    dialog_.reset();
  }
}

// An outside package is written only when its signature verifies: a dropped file that is
// unsigned, signed by a key this build does not trust, or changed after it was signed is
// refused with its own reason, and the package loaded before stays.
TEST_F(MainDlgTest, ADroppedPackageWhoseSignatureIsRefusedIsNotTaken) {
  ASSERT_TRUE(StartReady());
  QTemporaryDir dir;
  const auto write = [&](const char* name) {
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    const auto package = BuiltinPackage();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before it is signed.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
    return path;
  };
  std::string error;
  const std::string unsigned_ = write("unsigned.pkg");
  const std::string otherKey = write("other-key.pkg");
  const std::string untrusted = test::MakeUntrustedKey(dir.path().toStdString(), error);
  ASSERT_NE(untrusted, "") << error;
  // A well-formed signature by a key the program does not know, which sets this case apart from a
  // missing or a broken signature.
  ASSERT_TRUE(test::SignPackageFile(otherKey, error, untrusted)) << error;
  const std::string changed = write("changed.pkg");
  ASSERT_TRUE(test::SignPackageFile(changed, error)) << error;
  {
    // Opened for reading and writing so that the file is not emptied. One byte at offset 100 is
    // overwritten and the size stays the same, so only a check of the contents can tell.
    std::fstream file(changed, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(100);
    file.put('\x5a');
  }
  const std::pair<std::string, std::string> kRefused[] = {
      {unsigned_, "it is not signed: there is no signature file " + unsigned_ + ".minisig"},
      {otherKey, ", which this program does not trust"},
      {changed, "its signature is not one of this file"},
  };
  for (const auto& [file, reason] : kRefused) {
    EXPECT_FALSE(dialog_->LoadPackageFile(file)) << file;
  }
  ASSERT_EQ(boxes_.boxes().size(), std::size(kRefused));
  // The boxes come in the order the files were tried, so box i belongs to refusal i.
  for (std::size_t i = 0; i < std::size(kRefused); ++i) {
    const BoxRequest& box = boxes_.boxes()[i];
    EXPECT_EQ(box.text, QString::fromStdString(LoadUiString(kTextPackageFailed, 0)));
    EXPECT_TRUE(box.details.startsWith(QString::fromStdString(kRefused[i].first + ": ")))
        << box.details.toStdString();
    EXPECT_TRUE(box.details.contains(QString::fromStdString(kRefused[i].second)))
        << box.details.toStdString();
  }
  EXPECT_TRUE(dialog_->controller().SlotFilled(1));
  EXPECT_EQ(dialog_->packageVersionLabels().front()->text(), QStringLiteral("1.05"));
}

// The same at start-up: --package with an unsigned file ends the program with 3 after 5002.
TEST_F(MainDlgTest, AnUnsignedPackageFileEndsStartUp) {
  QTemporaryDir dir;
  const std::string file = dir.filePath(QStringLiteral("unsigned.pkg")).toStdString();
  {
    const auto package = BuiltinPackage();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
  }
  MakeDevice();
  MainDlgOptions options = Options();
  options.packageFile = file;
  test::BoxRecorder boxes;
  EXPECT_FALSE(Start(options));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  // Compares the whole text: the file's name, the reason and the signature file looked for, which
  // is the package's name with .minisig added.
  EXPECT_EQ(boxes.boxes()[0].details.toStdString(),
            file + ": it is not signed: there is no signature file " + file + ".minisig");
  EXPECT_EQ(dialog_->quitCode(), kExitFailed);
  EXPECT_FALSE(dialog_->controller().SlotFilled(1));
}

// The license dialog's test has a struct of the same name with other fields. Both are in unnamed
// namespaces, which keeps the two types apart when the tests are linked together.
struct LanguageCase {
  UiLanguage language;
  const char* start;
  const char* cancel;
  const char* status4001;
};

class MainDlgLanguageTest : public MainDlgTest,
                            public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(MainDlgLanguageTest, TextsOfTheLanguage) {
  MakeDevice();
  // Unplugged before the window exists, so the first status is the request to connect the device,
  // whose text is compared below.
  device_->Unplug();
  ASSERT_TRUE(Start(Options(GetParam().language)));
  ASSERT_TRUE(WaitUntil([&] { return dialog_->statusId() == kTextConnectDevice; }));
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("TBR-5400KD FW-Updater"));
  EXPECT_EQ(Button(kIdStart)->text(), QString::fromUtf8(GetParam().start));
  EXPECT_EQ(Button(kIdCancelClose)->text(), QString::fromUtf8(GetParam().cancel));
  EXPECT_EQ(Label(kIdStatusLine)->text(), QString::fromUtf8(GetParam().status4001));
  EXPECT_TRUE(StatusIsBoldRed());
  for (const QString& text : test::VisibleTexts(dialog_.get())) {
    EXPECT_FALSE(text.contains(QStringLiteral("***"))) << text.toStdString();
  }
  // Each caption shows its whole text and stays clear of the version label beside it.
  for (const auto& [caption, row] :
       {std::pair{Label(kIdCurrentVersionCaption), &dialog_->installedVersionLabels()},
        std::pair{Label(kIdUpdatedVersionCaption), &dialog_->packageVersionLabels()}}) {
    // The text's width in the label's own font must fit the label; a longer translation would
    // otherwise be cut off.
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width())
        << caption->text().toStdString();
    EXPECT_LT(caption->geometry().right(), row->front()->geometry().left());
  }
  // Escape closes while kIdCancelClose reads "Cancel" in the language.
  test::PressKey(dialog_.get(), Qt::Key_Escape);
  EXPECT_EQ(dialog_->quitCode(), kExitClosed);
}

// Language 3 must give the English texts, like 0.
INSTANTIATE_TEST_SUITE_P(
    Languages, MainDlgLanguageTest,
    ::testing::Values(LanguageCase{0, "&Start", "Cancel", "Connect TBR-5400KD to USB port."},
                      LanguageCase{1, "開始(&S)", "キャンセル",
                                   "USBポートにTBR-5400KDを接続してください。"},
                      LanguageCase{2, "开始(&S)", "取消", "将 TBR-5400KD 连接到 USB 端口。"},
                      LanguageCase{3, "&Start", "Cancel", "Connect TBR-5400KD to USB port."}));

TEST_F(MainDlgTest, F1AndTheContextMenuEntryOpenAbout) {
  ASSERT_TRUE(StartReady());
  ASSERT_NE(dialog_->aboutAction(), nullptr);
  EXPECT_EQ(dialog_->aboutAction()->text(), QStringLiteral("&About TBR-5400KD FW-Updater"));
  EXPECT_TRUE(dialog_->actions().contains(dialog_->aboutAction()));
  EXPECT_EQ(dialog_->contextMenuPolicy(), Qt::ActionsContextMenu);
  QString title;
  // The dialog opens and closes inside the key press below, so the title has been filled in when
  // keyClick returns.
  test::OnNextModal([&](QWidget* modal) {
    title = modal->windowTitle();
    qobject_cast<QDialog*>(modal)->accept();
  });
  // Qt fires a window's shortcuts only while that window is active.
  QApplication::setActiveWindow(dialog_.get());
  QTest::keyClick(dialog_.get(), Qt::Key_F1);
  EXPECT_EQ(title, QStringLiteral("About TBR-5400KD FW-Updater"));
}

// The context menu opens the history folder, made private to the user when nothing was
// kept yet; a desktop that cannot open it gives an error box naming it.
TEST_F(MainDlgTest, ContextMenuOpensTheHistoryFolder) {
  QTemporaryDir state;
  const QByteArray savedState = qgetenv("XDG_STATE_HOME");
  // Points the state folder at a temporary one before the window starts, so the test neither reads
  // nor changes the user's own history.
  qputenv("XDG_STATE_HOME", state.path().toUtf8());
  std::vector<QUrl> opened;
  bool desktopOpens = true;
  // Takes the place of the desktop: it notes each address and reports success or failure as the
  // test sets it.
  SetFolderOpener([&](const QUrl& url) {
    opened.push_back(url);
    return desktopOpens;
  });
  ASSERT_TRUE(StartReady());
  QAction* history = dialog_->historyAction();
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(dialog_->actions().contains(history));
  EXPECT_EQ(history->text(), QStringLiteral("Open the update &history folder"));

  const QString folder = state.filePath(QStringLiteral("tbr5400kd"));
  history->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder));
  // owner_all is mode 0700. The folder did not exist in the fresh temporary directory, so it was
  // made on the way to being opened.
  EXPECT_EQ(std::filesystem::status(folder.toStdString()).permissions(),
            std::filesystem::perms::owner_all);
  EXPECT_TRUE(boxes_.boxes().empty());

  desktopOpens = false;
  history->trigger();
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes_.boxes()[0].text,
            QStringLiteral("The update history folder could not be opened."));
  EXPECT_EQ(boxes_.boxes()[0].details, folder);

  // The opener refers to locals of this test and must be removed before they go.
  SetFolderOpener({});
  // A null value means the variable was not set at all, which differs from being set to an empty
  // text, so it is removed instead of written back.
  if (savedState.isNull()) {
    qunsetenv("XDG_STATE_HOME");
  } else {
    qputenv("XDG_STATE_HOME", savedState);
  }
}

TEST(UpdaterAppTest, SecondInstanceShows5000WithoutOwnerAndEnds) {
  // Holds the claim for the whole test, so the app under test finds the place taken, though both
  // are in one process.
  SingleInstance first;
  ASSERT_EQ(first.Claim(), SingleInstance::Result::kClaimed);
  test::BoxRecorder boxes;
  MainDlgOptions options;
  options.language = kUiJapanese;
  CUpdaterApp app(options);
  // What only the one instance may touch (the --record file) is left alone.
  bool claimedHandlerRan = false;
  // The assignment also serves as the return value: had the handler run, it would have returned
  // true and let the start go on.
  app.SetClaimedHandler([&] { return claimedHandlerRan = true; });
  EXPECT_EQ(app.Run(), kExitAlreadyRunning);
  EXPECT_FALSE(claimedHandlerRan);
  EXPECT_EQ(app.mainDialog(), nullptr);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].kind, BoxKind::kInformation);
  // No main window exists at this point, so the box can have no owner.
  EXPECT_EQ(boxes.boxes()[0].owner, nullptr);
  EXPECT_EQ(boxes.boxes()[0].caption, QStringLiteral("TBR-5400KD FW-Updater"));
  EXPECT_EQ(boxes.boxes()[0].text,
            QString::fromUtf8("TBR-5400KD FW-Updaterは既に起動しています。"));
  // The failed second claim must not take the lock from the first holder.
  EXPECT_TRUE(first.IsHeld());
}

TEST(UpdaterAppTest, AClaimedHandlerThatFailsEndsWithThreeBeforeAnyWindow) {
  test::BoxRecorder boxes;
  CUpdaterApp app(MainDlgOptions{});
  // The claim itself succeeds here; the handler's false then stops the run before a main window is
  // made, and without a box.
  app.SetClaimedHandler([] { return false; });
  EXPECT_EQ(app.Run(), kExitFailed);
  EXPECT_EQ(app.mainDialog(), nullptr);
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST(UpdaterAppTest, DeclinedLicenseEndsTheProcessWithTwo) {
  FakeHidBackend fake;
  MainDlgOptions options;
  options.backend = &fake;
  options.timing = FastTiming();
  CUpdaterApp app(options);
  // Queued before Run, which returns only after the program's windows are done. The fake is
  // declared before the app, so it is destroyed after it.
  AnswerLicense(false);
  EXPECT_EQ(app.Run(), kExitClosed);
}

}  // namespace
}  // namespace tbr

// The main window of the Windows desktop application over the simulated device and the
// built-in package: the real dialogs from their templates, driven with window messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/product_data.h"
#include "app/single_instance.h"
#include "app/ui_strings.h"
#include "chat_device.h"
#include "common/device_ids.h"
#include "common/message_sink.h"
#include "common/windows_text.h"
#include "desktop/control_ids.h"
#include "fake_hid_backend.h"
#include "fast_timing.h"
#include "frames.h"
#include "package_signing.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "test_images.h"
#include "ui_win/main_dlg.h"
#include "ui_win/resource_ids.h"
#include "ui_win/title_width.h"
#include "ui_win/updater_app.h"
#include "ui_win/win_text.h"
#include "win_gui_support.h"
#include "workflow/desktop_exit_codes.h"
#include "workflow/device_access.h"
#include "workflow/device_state.h"
#include "workflow/update_detail.h"
#include "workflow/update_history.h"
#include "workflow/updater_controller.h"

namespace tbr::win {
namespace {

using namespace std::chrono_literals;

// A progress window that cannot be created: the update cannot start.
class DialogWithoutProgress : public CUpdaterDlg {
 public:
  using CUpdaterDlg::CUpdaterDlg;
  // Replaces the step that shows the progress window and reports failure, so a click on Start gets
  // as far as that step and then takes the error path.
  bool ShowProgress() override { return false; }
};

// Only registers the answer; the clicks happen once the license dialog runs its own message loop.
// It has to be called before Create, which shows that dialog and returns only after it has been
// answered.
void AnswerLicense(bool accept) {
  test::OnNextDialog(TBR_IDD_LICENSE, [accept](HWND license) {
    if (accept) {
      // SendMessageW returns after the click has been handled, so the accept control has taken its
      // click before OK gets one.
      SendMessageW(GetDlgItem(license, kIdAccept), BM_CLICK, 0, 0);
      SendMessageW(GetDlgItem(license, kIdOk), BM_CLICK, 0, 0);
    } else {
      SendMessageW(GetDlgItem(license, kIdCancel), BM_CLICK, 0, 0);
    }
  });
}

// Holds what a window test needs: the box recorder, the simulated device, the backend over it and
// the dialog. The usual order is MakeDevice, Options, Start, then Pump until an expected state
// shows; StartReady does all four. Nothing moves in the window between pumps except what
// SendMessageW handles directly.
class WinMainDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { CUpdaterApp::InitControls(); }

  // The dialog goes first because its options hold a plain pointer to the backend. Unused dialog
  // actions are dropped so that they cannot answer a dialog of the next test.
  void TearDown() override {
    dialog_.reset();
    backend_.reset();
    test::ClearDialogActions();
  }

  // Builds the device and the backend over it; a null argument leaves the configuration's default
  // versions or no added faults. Both parsers give a value that tests true when the text is bad,
  // hence ASSERT_FALSE.
  void MakeDevice(const char* versions = nullptr, const char* faults = nullptr) {
    sim::DeviceConfig config;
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

  // Call it after MakeDevice, since it takes the backend's address as it is at that moment. Tests
  // with a backend of their own overwrite that field and must keep their backend alive longer than
  // the dialog.
  MainDlgOptions Options(UiLanguage language = kUiEnglish) {
    MainDlgOptions options;
    options.language = language;
    options.product = BuiltInProductData();
    options.timing = tbr::test::FastTiming();
    options.backend = backend_.get();
    options.package = [] { return BuiltinPackage(); };
    return options;
  }

  // Creates the dialog with the license answer already registered and returns what Create says,
  // which is false when the license is declined. The template argument lets a test put in a
  // derived dialog such as DialogWithoutProgress.
  template <typename Dialog = CUpdaterDlg>
  bool Start(MainDlgOptions options, bool acceptLicense = true) {
    dialog_ = std::make_unique<Dialog>(std::move(options));
    AnswerLicense(acceptLicense);
    return dialog_->Create();
  }

  // Runs the message loop until the condition holds, offering each message to the dialog first as
  // the application's loop would. The result is false when the wait runs out, so callers wrap it
  // in an assertion.
  template <typename Pred>
  bool Pump(Pred done) {
    return test::PumpUntil(done, [this](MSG& message) {
      return dialog_ != nullptr && dialog_->PreTranslateMessage(message);
    });
  }

  // Waits for the ready status and also for the version of slot 1 in the controller, so a test can
  // click Start at once with the installed version known.
  bool StartReady(const char* versions = nullptr, const char* faults = nullptr) {
    MakeDevice(versions, faults);
    return Start(Options()) && Pump([&] {
             return dialog_->statusId() == kTextReady &&
                    !dialog_->controller().InstalledVersion(1).empty();
           });
  }

  HWND Item(int id) const { return GetDlgItem(dialog_->Window(), id); }
  std::wstring Text(int id) const { return DlgItemTextW(dialog_->Window(), id); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
  // Reads the first label of a row, the one that shows; the row must not be empty.
  std::wstring Label(const std::vector<HWND>& row) const { return WindowTextW(row.front()); }
  DialogState State() const { return dialog_->controller().State(); }

  // The colour itself is not read: the dialog's emphasis flag stands for it. The weight comes from
  // the font in use, and a font that cannot be read counts as not bold.
  bool StatusBoldRed() const {
    LOGFONTW font{};
    return dialog_->statusEmphasized() &&
           GetObjectW(dialog_->statusFont(), sizeof(font), &font) != 0 && font.lfWeight >= FW_BOLD;
  }

  // A key pressed on a control of the main window, through the message loop.
  void PressKey(int controlId, WPARAM key) {
    // Posted, not sent: a sent message goes straight to the control's window procedure and would
    // pass by PreTranslateMessage, where the dialog gets to see keys first.
    PostMessageW(Item(controlId), WM_KEYDOWN, key, 0);
    PostMessageW(Item(controlId), WM_KEYUP, key, 0);
    test::PumpPending([this](MSG& message) { return dialog_->PreTranslateMessage(message); });
  }

  // The click is handled before this returns, including any message box, which the recorder
  // answers at once. Tests can therefore check the state and the boxes on the next line without
  // pumping.
  void ClickStart() { SendMessageW(Item(kIdStart), BM_CLICK, 0, 0); }

  // Declared first and so destroyed last: message boxes stay answered for as long as the dialog
  // lives. An unanswered box would stop the test run.
  test::BoxRecorder boxes_;
  std::shared_ptr<sim::SimulatedDevice> device_;
  std::unique_ptr<sim::InProcessBackend> backend_;
  std::unique_ptr<CMainDlg> dialog_;
};

// Follows one device through ready, unplugged and plugged in again, checking that the status line,
// Start and the installed version change together and that no message box appears on the way.
TEST_F(WinMainDlgTest, VersionsShownAndTheDeviceFollowed) {
  ASSERT_TRUE(StartReady());
  EXPECT_EQ(WindowTextW(dialog_->Window()), L"TBR-5400KD FW-Updater");
  EXPECT_EQ(Text(kIdStatusLine), UiTextW(kTextReady, kUiEnglish));
  EXPECT_TRUE(StatusBoldRed());
  EXPECT_TRUE(Enabled(kIdStart));
  EXPECT_TRUE(IsWindowEnabled(dialog_->Window()));
  ASSERT_EQ(dialog_->installedVersionLabels().size(), 6u);
  // StartReady waited for the version in the controller; the label on the window is a separate
  // thing to wait for.
  ASSERT_TRUE(Pump([&] { return !Label(dialog_->installedVersionLabels()).empty(); }));
  EXPECT_EQ(Label(dialog_->installedVersionLabels()), L"1.00");
  EXPECT_EQ(Label(dialog_->packageVersionLabels()), L"1.05");
  // Each row starts on its template, which is hidden; only its first label shows.
  EXPECT_FALSE(IsWindowVisible(Item(kIdInstalledVersionTemplate)));
  // The labels' control ids follow their place in the row: index 0 has the first id of the table,
  // index 3 the fourth.
  EXPECT_EQ(GetDlgCtrlID(dialog_->installedVersionLabels()[0]), kInstalledVersionLabelIds[0]);
  EXPECT_EQ(GetDlgCtrlID(dialog_->packageVersionLabels()[3]), kPackageVersionLabelIds[3]);
  EXPECT_TRUE(IsWindowVisible(dialog_->packageVersionLabels()[0]));
  EXPECT_FALSE(IsWindowVisible(dialog_->packageVersionLabels()[1]));

  // Only the simulated device is touched here. The window has to find out by itself, so the test
  // pumps until the status changes.
  device_->Unplug();
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextConnectDevice; }));
  EXPECT_EQ(Text(kIdStatusLine), L"Connect TBR-5400KD to USB port.");
  EXPECT_TRUE(StatusBoldRed());
  EXPECT_FALSE(Enabled(kIdStart));
  // The version of a device that has gone must not stay on the window.
  EXPECT_TRUE(Label(dialog_->installedVersionLabels()).empty());

  device_->Plug(sim::DeviceMode::kNormal);
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextReady; }));
  EXPECT_TRUE(Enabled(kIdStart));
  EXPECT_TRUE(boxes_.boxes().empty());
}

// A unit that is there but cannot be opened is told in the status line, as in the Qt window.
TEST_F(WinMainDlgTest, AnUnopenableDeviceIsToldInTheStatus) {
  // A backend without any interface, so the window settles on asking for a device before the
  // problem is reported.
  FakeHidBackend empty;
  MainDlgOptions options = Options();
  options.backend = &empty;
  ASSERT_TRUE(Start(std::move(options)));
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextConnectDevice; }));

  // The access problem is delivered as the window message that carries it, with the kind of
  // problem in WPARAM, so no device that is really in use is needed.
  PostMessageW(dialog_->Window(), kMsgDeviceAccess, static_cast<WPARAM>(DeviceAccessProblem::kBusy),
               0);
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextAccessBusy; }));
  EXPECT_EQ(Text(kIdStatusLine), UiTextW(kTextAccessBusy, kUiEnglish));
  // The fake backend is a local of this test and is destroyed before TearDown runs, so the dialog
  // that points to it has to go here.
  dialog_.reset();
}

// Two units attached (one in each mode): the window says so, Start stays off and a click
// does nothing, until one unit remains.
TEST_F(WinMainDlgTest, TwoUnitsKeepStartOffUntilOneRemains) {
  // Does by hand what MakeDevice does, because that makes a backend with a single device.
  sim::DeviceConfig config;
  config.modeSwitchDelay = 5ms;
  device_ = std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
  // Changed after the first device was built, so only the second one starts in update mode.
  config.initialMode = sim::DeviceMode::kUpdate;
  auto second =
      std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
  backend_ = std::make_unique<sim::InProcessBackend>(
      std::vector<std::shared_ptr<sim::SimulatedDevice>>{device_, second});
  ASSERT_TRUE(Start(Options()));
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextSeveralUnits; }));
  EXPECT_EQ(Text(kIdStatusLine), UiTextW(kTextSeveralUnits, kUiEnglish));
  EXPECT_FALSE(Enabled(kIdStart));
  ClickStart();
  // The dialog state and the status line are separate: with two units the state is still kReady,
  // and it is the disabled Start button that holds the update back. A click that got through would
  // show here as kUpdating.
  EXPECT_EQ(State(), DialogState::kReady);

  second->Unplug();
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextReady; }));
  EXPECT_TRUE(Enabled(kIdStart));
  EXPECT_TRUE(boxes_.boxes().empty());
}

// A device slow to tell its versions does not hold up the window: its messages are
// handled while the answer is held back, and the labels and Start follow when it comes.
TEST_F(WinMainDlgTest, TheWindowRunsOnWhileTheDeviceHoldsItsVersions) {
  FakeHidBackend fake;
  FakeHidInterface& device = fake.Add(kUsbVendorId, kProductIdNormal);
  tbr::test::ChatDevice chat(device);
  // Request code 0x0006 gets a reply holding the text "1.01", with byte 3 of the request repeated
  // in it; other codes are merely acknowledged with their own code. The text is the one expected
  // on the label at the end.
  chat.SetResponder([](const tbr::test::Bytes& request) {
    const std::uint16_t code = tbr::test::CodeOf(request);
    if (code != 0x0006)
      return tbr::test::Reply(tbr::test::Frame(tbr::test::kSetAck, code));
    return tbr::test::Reply(
        tbr::test::ResponseFrame(tbr::test::kGetReply, code, request[3], 16, {'1', '.', '0', '1'}));
  });
  // Has to be on before the dialog starts, or the version could arrive before the test looks at
  // the pending state.
  device.HoldInput(true);
  MainDlgOptions options = Options();
  options.backend = &fake;
  ASSERT_TRUE(Start(std::move(options)));
  ASSERT_TRUE(Pump([&] { return dialog_->controller().VersionsPending(); }));
  device.WaitForHeldInput();

  // A timer message of the window: it is dispatched only by a thread that runs its loop.
  static bool timerRan = false;
  // The timer callback is a plain function pointer, so its lambda can capture nothing and reaches
  // the flag only because it is static. A static keeps its value when the test is repeated in one
  // process, hence the reset.
  timerRan = false;
  SetTimer(dialog_->Window(), 0x7E57, 0, [](HWND window, UINT, UINT_PTR id, DWORD) {
    // Without this the timer would go on firing; one call is enough.
    KillTimer(window, id);
    timerRan = true;
  });
  ASSERT_TRUE(Pump([&] { return timerRan; }));
  EXPECT_TRUE(dialog_->controller().VersionsPending()) << "the answer is still held";
  EXPECT_FALSE(Enabled(kIdStart));
  EXPECT_TRUE(Label(dialog_->installedVersionLabels()).empty());

  // Lets the held answer through. The same window must now carry on to ready without being started
  // again.
  device.HoldInput(false);
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextReady; }));
  EXPECT_TRUE(Enabled(kIdStart));
  EXPECT_EQ(Label(dialog_->installedVersionLabels()), L"1.01");
  // The dialog points to the local backend, so it goes before that does.
  dialog_.reset();
}

// Runs an update from the click to the closed window. It checks in turn that nothing can close the
// program while the device is written, that the finished window is left with Close as the only way
// on, and which keys work there.
TEST_F(WinMainDlgTest, WholeUpdateEndsWithCloseFocused) {
  ASSERT_TRUE(StartReady());
  ClickStart();
  EXPECT_EQ(State(), DialogState::kUpdating);
  EXPECT_EQ(Text(kIdStatusLine), L"Updating...");
  EXPECT_FALSE(StatusBoldRed());
  // The handle is kept because the window is destroyed at the end of the update; IsWindow on it
  // later tells whether that happened.
  const HWND progress = dialog_->progressDialog().Window();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(IsWindowVisible(progress));
  EXPECT_FALSE(IsWindowEnabled(dialog_->Window()));
  EXPECT_FALSE(Enabled(kIdCancelClose));

  // The close command (system menu, Alt+F4) is ignored while updating; the progress
  // window ignores Enter, Escape and its close command.
  SendMessageW(dialog_->Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  // These keys only wait in the queue for now; PumpPending below dispatches them. The close
  // commands are sent and so take effect at once.
  for (const WPARAM key : {static_cast<WPARAM>(VK_RETURN), static_cast<WPARAM>(VK_ESCAPE)}) {
    PostMessageW(progress, WM_KEYDOWN, key, 0);
  }
  SendMessageW(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
  test::PumpPending([this](MSG& message) { return dialog_->PreTranslateMessage(message); });
  EXPECT_FALSE(dialog_->quitRequested());
  EXPECT_EQ(State(), DialogState::kUpdating);
  EXPECT_TRUE(IsWindow(progress));

  ASSERT_TRUE(Pump([&] { return State() == DialogState::kFinished; }));
  EXPECT_EQ(Text(kIdStatusLine), L"Firmware has been updated.");
  EXPECT_FALSE(StatusBoldRed());
  EXPECT_FALSE(IsWindow(progress));
  EXPECT_TRUE(IsWindowEnabled(dialog_->Window()));
  EXPECT_FALSE(Enabled(kIdStart));
  EXPECT_EQ(Text(kIdCancelClose), L"Close");
  EXPECT_FALSE(IsWindowVisible(Item(kIdFailureDetails)));
  EXPECT_EQ(GetFocus(), Item(kIdCancelClose));
  EXPECT_FALSE(IsWindowEnabled(dialog_->packageVersionLabels()[0]));
  EXPECT_FALSE(IsWindowEnabled(dialog_->packageVersionLabels()[1]));
  // A result of 0 says that the writing went well. It does not cover the check of the versions
  // afterwards, which can still fail with a result of 0.
  EXPECT_EQ(dialog_->controller().LastResult(), 0);
  // The device came back with the package's versions, as the watcher reads them.
  EXPECT_TRUE(Pump([&] { return dialog_->controller().InstalledVersion(1) == "1.05"; }));

  // Enter never closes, not even on the focused Close button; Escape does now.
  PressKey(kIdCancelClose, VK_RETURN);
  EXPECT_FALSE(dialog_->quitRequested());
  PressKey(kIdCancelClose, VK_ESCAPE);
  EXPECT_TRUE(dialog_->quitRequested());
  EXPECT_EQ(dialog_->quitCode(), kExitClosed);
  EXPECT_TRUE(boxes_.boxes().empty());
}

// Windows asks every window before the session ends: refused while the device is being
// written (with a reason for the shutdown screen), allowed before and after.
TEST_F(WinMainDlgTest, TheSessionsEndIsRefusedOnlyWhileWriting) {
  ASSERT_TRUE(StartReady());
  // Asks as Windows does: an answer of FALSE to WM_QUERYENDSESSION refuses the end of the session.
  // The message is sent, so the answer is the one for the state at that moment.
  const auto mayEnd = [&] {
    return SendMessageW(dialog_->Window(), WM_QUERYENDSESSION, 0, 0) != FALSE;
  };
  EXPECT_TRUE(mayEnd());
  ClickStart();
  ASSERT_EQ(State(), DialogState::kUpdating);
  EXPECT_FALSE(mayEnd());
  EXPECT_TRUE(dialog_->holdsShutdown());
  ASSERT_TRUE(Pump([&] { return State() == DialogState::kFinished; }));
  // The hold on the shutdown has to be given up with the end of the update, or the program would
  // go on blocking the session.
  EXPECT_FALSE(dialog_->holdsShutdown());
  EXPECT_TRUE(mayEnd());
}

// A history that cannot be written changes nothing of the update; the status line's
// tooltip says why.
TEST_F(WinMainDlgTest, AnUnwritableHistoryIsToldInTheStatusToolTip) {
  // An ordinary file takes the place of the history's parent folder, so no folder can be made
  // beneath it. The process id keeps test processes that run at the same time apart.
  const std::filesystem::path blocker =
      std::filesystem::temp_directory_path() /
      ("tbr-history-blocker-" + std::to_string(GetCurrentProcessId()));
  // The stream is a temporary, closed at the end of this statement, so the file is there before
  // the history gets its path.
  std::ofstream(blocker) << "a file where the folder should be";
  MakeDevice();
  MainDlgOptions options = Options();
  options.history = std::make_shared<UpdateHistory>((blocker / "tbr5400kd").string(), "test");
  ASSERT_TRUE(Start(std::move(options)));
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextReady; }));
  // Nothing has been recorded yet, so there is no failure to tell; the tooltip fills only with the
  // update.
  EXPECT_EQ(dialog_->statusToolTip(), L"");

  ClickStart();
  ASSERT_TRUE(Pump([&] { return State() == DialogState::kFinished; }));
  EXPECT_EQ(Text(kIdStatusLine), L"Firmware has been updated.");
  const std::wstring tip = dialog_->statusToolTip();
  // The name of the blocking file must appear in the tooltip, so that the user can see which path
  // failed.
  EXPECT_NE(tip.find(L"tbr-history-blocker-"), std::wstring::npos) << Utf8FromWide(tip);
  EXPECT_TRUE(boxes_.boxes().empty());
  std::filesystem::remove(blocker);
}

TEST_F(WinMainDlgTest, FailedUpdateShowsTheFailureEmphasized) {
  // The fault holds for every try, so sending the block again cannot turn this into a success.
  ASSERT_TRUE(StartReady(nullptr, "reject-block block=0 times=all"));
  ClickStart();
  ASSERT_TRUE(Pump([&] { return State() == DialogState::kFinished; }));
  EXPECT_EQ(Text(kIdStatusLine), L"Failed to update firmware.");
  EXPECT_TRUE(StatusBoldRed());
  EXPECT_NE(dialog_->controller().LastResult(), 0);
  EXPECT_EQ(Text(kIdCancelClose), L"Close");
  EXPECT_FALSE(dialog_->quitRequested());
  EXPECT_TRUE(boxes_.boxes().empty());

  // Details... says why in the window's language and what the window allows (Start stays
  // off), a warning, with the particulars as labelled lines under it.
  ASSERT_TRUE(IsWindowVisible(Item(kIdFailureDetails)));
  SendMessageW(Item(kIdFailureDetails), BM_CLICK, 0, 0);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, BoxKind::kWarning);
  // A reference into the controller, so it is valid only while the dialog lives. The expected text
  // is built from it below, which ties the box to the detail that was recorded.
  const UpdateDetail& detail = dialog_->controller().LastDetail();
  ASSERT_FALSE(detail.IsEmpty());
  EXPECT_EQ(boxes_.boxes()[0].text, WideFromUtf8(DetailReason(detail, kUiEnglish) + "\n\n" +
                                                 LoadUiString(kTextWindowRetryAdvice, kUiEnglish)));
  EXPECT_EQ(boxes_.boxes()[0].details,
            WideFromUtf8(DetailLines(detail, dialog_->controller().LastRecording())));
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // details begin with the reason.
  EXPECT_EQ(boxes_.boxes()[0].details.rfind(L"Reason: block-refused\n", 0), 0u);
}

// A device that takes the image but keeps its old version: the window waits for it, then
// shows 4006 with the component and both versions behind Details...
TEST_F(WinMainDlgTest, AWriteTheDeviceDoesNotTakeIsShownAsFailed) {
  ASSERT_TRUE(StartReady(nullptr, "keep-version times=all"));
  ClickStart();
  ASSERT_TRUE(Pump([&] { return State() == DialogState::kFinished; }));
  // Every block was accepted, so the result is 0 although the window reports a failure. Only the
  // detail, whose step is kVerify, tells the two apart.
  EXPECT_EQ(dialog_->controller().LastResult(), 0);
  EXPECT_EQ(Text(kIdStatusLine), L"Failed to update firmware.");
  EXPECT_TRUE(StatusBoldRed());
  const UpdateDetail& detail = dialog_->controller().LastDetail();
  ASSERT_EQ(detail.step, UpdateStep::kVerify);
  EXPECT_EQ(detail.verify.problem, VerifyProblem::kMismatch);
  ASSERT_TRUE(IsWindowVisible(Item(kIdFailureDetails)));
  SendMessageW(Item(kIdFailureDetails), BM_CLICK, 0, 0);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, BoxKind::kWarning);
  const std::wstring& text = boxes_.boxes()[0].text;
  // Both versions are taken from the recorded detail, so the test holds whatever versions the
  // simulated device and the package carry.
  EXPECT_NE(text.find(L"reports version " + WideFromUtf8(detail.verify.installed)),
            std::wstring::npos);
  EXPECT_NE(text.find(L"the package holds " + WideFromUtf8(detail.verify.package)),
            std::wstring::npos);
}

// While the window waits for the device after the write, it says so and Close ends the
// program.
TEST_F(WinMainDlgTest, CloseWorksWhileWaitingForTheDevice) {
  // The device drops off the bus during the update, which leaves the window in kVerifying, waiting
  // for it to return.
  ASSERT_TRUE(StartReady(nullptr, "unplug code=0x0001 param=1"));
  ClickStart();
  ASSERT_TRUE(Pump([&] { return State() == DialogState::kVerifying; }));
  EXPECT_EQ(Text(kIdStatusLine), WideFromUtf8(LoadUiString(kTextVerifying, kUiEnglish)));
  EXPECT_FALSE(Enabled(kIdStart));
  // Close is off while the device is written and has to be on again here, since the wait may be
  // for a device that never returns.
  ASSERT_TRUE(Enabled(kIdCancelClose));
  SendMessageW(Item(kIdCancelClose), BM_CLICK, 0, 0);
  EXPECT_TRUE(dialog_->quitRequested());
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(WinMainDlgTest, NoUpdateNeededQuestionBothWays) {
  // Both versions are 1.05, the one the built-in package shows, so there is nothing newer to
  // install and Start has to ask first.
  ASSERT_TRUE(StartReady("0x21=1.05,0x20=1.05"));
  // Set before the click, because the box opens and is answered inside it.
  boxes_.SetAnswer(IDCANCEL);
  ClickStart();
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, BoxKind::kOkCancel);
  EXPECT_EQ(boxes_.boxes()[0].owner, dialog_->Window());
  EXPECT_EQ(boxes_.boxes()[0].caption, L"TBR-5400KD FW-Updater");
  EXPECT_EQ(boxes_.boxes()[0].text, L"No update needed. \r\n\r\nStart update?");
  EXPECT_EQ(State(), DialogState::kReady);
  // No progress window may have been created for an update that was turned down.
  EXPECT_EQ(dialog_->progressDialog().Window(), nullptr);

  boxes_.SetAnswer(IDOK);
  // The refusal must leave the window usable: the same button asks again, and this time the answer
  // starts the update.
  ClickStart();
  EXPECT_EQ(State(), DialogState::kUpdating);
  ASSERT_TRUE(Pump([&] { return State() == DialogState::kFinished; }));
  EXPECT_EQ(dialog_->statusId(), kTextUpdated);
}

TEST_F(WinMainDlgTest, AnUpdateThatCannotStartShowsTheErrorAndQuitsWithThree) {
  MakeDevice();
  ASSERT_TRUE(Start<DialogWithoutProgress>(Options()));
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextReady; }));
  ClickStart();
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes_.boxes()[0].owner, dialog_->Window());
  EXPECT_EQ(boxes_.boxes()[0].text, L"Failed to update firmware.");
  // The box carries the general failure as its text and the particular cause in its details.
  EXPECT_EQ(boxes_.boxes()[0].details, UiTextW(kTextStartNoProgress, kUiEnglish));
  EXPECT_TRUE(dialog_->quitRequested());
  EXPECT_EQ(dialog_->quitCode(), kExitFailed);
  EXPECT_EQ(State(), DialogState::kClosing);
  // The main window is disabled during an update; a start that fails must not leave it so.
  EXPECT_TRUE(IsWindowEnabled(dialog_->Window()));
}

TEST_F(WinMainDlgTest, DecliningTheLicenseQuitsWithTwoAndNeverProbes) {
  FakeHidBackend fake;
  MainDlgOptions options = Options();
  options.backend = &fake;
  // Create returns false, yet the dialog object stays and its window still exists, so the checks
  // below can ask both.
  EXPECT_FALSE(Start(options, false));
  EXPECT_EQ(dialog_->quitCode(), kExitClosed);
  EXPECT_EQ(State(), DialogState::kClosing);
  EXPECT_FALSE(IsWindowEnabled(dialog_->Window()));
  // Dispatches what may still be queued, so a search for devices that was merely put off would
  // show in the count below.
  test::PumpPending();
  EXPECT_EQ(fake.EnumerateCount(), 0);
  EXPECT_TRUE(boxes_.boxes().empty());
  dialog_.reset();
}

// Drops six bad files and then a good one. Each bad file must give a box with its own reason and
// leave the package in use alone; the good one must replace it without a box.
TEST_F(WinMainDlgTest, DroppedPackagesRefusedWithTheReasonOrTaken) {
  ASSERT_TRUE(StartReady());
  test::TempDir dir;
  // Version 1.07 and a first part of 4000 bytes differ from the built-in package, so the version
  // label and the slot size at the end prove which package is in use.
  const auto other = tbr::test::BuildPackage({"kind=uamc,size=4000,version=1.070000,seed=7",
                                              "kind=fwup,size=3000,version=1.070000,seed=8"});
  ASSERT_FALSE(other.empty());
  // Outside packages are taken only when signed with a key the build trusts.
  std::string error;
  const auto sign = [&](const std::wstring& path, const std::string& key) {
    return tbr::test::SignPackageFile(Utf8FromWide(path), error, key);
  };
  const std::string testKey = tbr::test::TestSecretKeyPath();
  const std::wstring good = dir.Path(L"good.pkg");
  ASSERT_TRUE(test::WriteFileBytes(good, other.data(), other.size()));
  ASSERT_TRUE(sign(good, testKey)) << error;
  const std::wstring trailing = dir.Path(L"trailing.pkg");
  std::vector<std::uint8_t> spoiled = other;
  // The extra byte is added before signing. The signature is therefore right, and only the
  // package's structure can be the reason for the refusal.
  spoiled.push_back(0);
  ASSERT_TRUE(test::WriteFileBytes(trailing, spoiled.data(), spoiled.size()));
  ASSERT_TRUE(sign(trailing, testKey)) << error;
  // Unsigned; signed by a key no build trusts; changed after it was signed.
  const std::wstring unsignedFile = dir.Path(L"unsigned.pkg");
  ASSERT_TRUE(test::WriteFileBytes(unsignedFile, other.data(), other.size()));
  const std::wstring otherKey = dir.Path(L"other-key.pkg");
  ASSERT_TRUE(test::WriteFileBytes(otherKey, other.data(), other.size()));
  const std::string untrusted = tbr::test::MakeUntrustedKey(Utf8FromWide(dir.Path()), error);
  ASSERT_NE(untrusted, "") << error;
  ASSERT_TRUE(sign(otherKey, untrusted)) << error;
  const std::wstring changed = dir.Path(L"changed.pkg");
  ASSERT_TRUE(test::WriteFileBytes(changed, other.data(), other.size()));
  ASSERT_TRUE(sign(changed, testKey)) << error;
  const auto builtin = BuiltinPackage();
  // The file now holds a whole package but keeps the signature made for the earlier contents, so
  // only the signature can be at fault.
  ASSERT_TRUE(test::WriteFileBytes(changed, builtin.data(), builtin.size()));

  const struct {
    std::wstring path;
    std::wstring reason;
  } refused[] = {
      {dir.Path(L"missing.pkg"), L""},
      {dir.Path(), L""},
      {trailing, L"not a whole package"},
      {unsignedFile, L"it is not signed: there is no signature file " + unsignedFile + L".minisig"},
      {otherKey, L", which this program does not trust"},
      {changed, L"its signature is not one of this file"},
  };
  // All files are posted before any is handled. Posted messages keep their order, so box i belongs
  // to file i in the checks below.
  for (const auto& file : refused) {
    PostMessageW(dialog_->Window(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(test::MakeDrop(file.path)), 0);
  }
  ASSERT_TRUE(Pump([&] { return boxes_.boxes().size() == std::size(refused); }));
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    const BoxRequest& box = boxes_.boxes()[i];
    EXPECT_EQ(box.kind, BoxKind::kError);
    EXPECT_EQ(box.text, UiTextW(kTextPackageFailed, kUiEnglish));
    EXPECT_EQ(box.details.rfind(refused[i].path + L": ", 0), 0u) << Utf8FromWide(box.details);
    // The 2 stands for the colon and the space after the path: with a path of 20 characters the
    // details must be longer than 22.
    EXPECT_GT(box.details.size(), refused[i].path.size() + 2) << "a reason follows the name";
    EXPECT_NE(box.details.find(refused[i].reason), std::wstring::npos) << Utf8FromWide(box.details);
  }
  // Six refusals later the built-in package is still the one in use.
  EXPECT_EQ(Label(dialog_->packageVersionLabels()), L"1.05");

  PostMessageW(dialog_->Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop(good)), 0);
  ASSERT_TRUE(Pump([&] { return Label(dialog_->packageVersionLabels()) == L"1.07"; }));
  EXPECT_EQ(boxes_.boxes().size(), std::size(refused));
  EXPECT_EQ(dialog_->controller().SlotSize(1), 4000u);
}

TEST_F(WinMainDlgTest, AboutFromTheSystemMenu) {
  ASSERT_TRUE(StartReady());
  wchar_t entry[128] = {};
  // MF_BYCOMMAND finds the entry by its command id, so its place in the system menu does not
  // matter.
  GetMenuStringW(GetSystemMenu(dialog_->Window(), FALSE), TBR_IDM_ABOUT, entry, 128, MF_BYCOMMAND);
  EXPECT_STREQ(entry, L"&About TBR-5400KD FW-Updater");
  GetMenuStringW(GetSystemMenu(dialog_->Window(), FALSE), TBR_IDM_HISTORY, entry, 128,
                 MF_BYCOMMAND);
  EXPECT_STREQ(entry, L"Open the update &history folder");
  std::wstring line;
  // Registered before the command is sent, because SendMessageW does not return until the About
  // dialog has closed. For the same reason the captured local is still alive when the action runs.
  test::OnNextDialog(TBR_IDD_ABOUT, [&](HWND about) {
    line = DlgItemTextW(about, kIdAboutProductLine);
    SendMessageW(GetDlgItem(about, kIdOk), BM_CLICK, 0, 0);
  });
  SendMessageW(dialog_->Window(), WM_SYSCOMMAND, TBR_IDM_ABOUT, 0);
  EXPECT_EQ(line, L"TBR-5400KD FW-Updater  Version 1.01");
  EXPECT_FALSE(dialog_->quitRequested());
}

// One language with the texts its window must show. The connect text is that of the status line,
// and the updated text that of the caption over the package's version.
struct LanguageCase {
  UiLanguage language;
  const wchar_t* start;
  const wchar_t* cancel;
  const wchar_t* connect;
  const wchar_t* updated;
};

// " (simulated device)" makes the title longer than the template's width: the window
// widens until the whole title shows, and its controls move to stay centred.
TEST_F(WinMainDlgTest, TheWholeTitleShowsWithTheSimulatedDevice) {
  // Gives a control's place relative to the client area, so that positions in two windows can be
  // compared wherever each opened on the screen. The rectangle is converted as two points.
  const auto placeOf = [this](HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog_->Window(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  // The outer width with the frame, which is the measure the title bar has to fit into.
  const auto widthOf = [](HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return static_cast<int>(rect.right - rect.left);
  };
  MakeDevice();
  ASSERT_TRUE(Start(Options()));
  const int plainWidth = widthOf(dialog_->Window());
  EXPECT_GE(plainWidth, TitleBarWidth(dialog_->Window())) << "the plain title fits as it is";
  const RECT plainHeadline = placeOf(Item(kIdHeadline));
  // The first window goes before the second is made; only its width and the place of its headline
  // are kept.
  dialog_.reset();

  MainDlgOptions options = Options();
  options.simulated = true;
  ASSERT_TRUE(Start(std::move(options)));
  const HWND window = dialog_->Window();
  EXPECT_EQ(WindowTextW(window), L"TBR-5400KD FW-Updater (simulated device)");
  const int width = widthOf(window);
  EXPECT_GE(width, TitleBarWidth(window));
  EXPECT_GT(width, plainWidth);
  // Centred controls move by half of the added width: a window that grows from 500 to 560 moves
  // the headline 30 to the right.
  EXPECT_EQ(placeOf(Item(kIdHeadline)).left, plainHeadline.left + (width - plainWidth) / 2);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_LE(placeOf(Item(kIdCancelClose)).right, client.right);
}

class WinMainDlgLanguageTest : public WinMainDlgTest,
                               public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(WinMainDlgLanguageTest, TextsOfTheLanguage) {
  const LanguageCase& c = GetParam();
  MakeDevice();
  // Unplugged before the window opens, so the first settled status is the request to connect the
  // device, which is one of the translated texts.
  device_->Unplug();
  ASSERT_TRUE(Start(Options(c.language)));
  ASSERT_TRUE(Pump([&] { return dialog_->statusId() == kTextConnectDevice; }));
  EXPECT_EQ(WindowTextW(dialog_->Window()), L"TBR-5400KD FW-Updater");
  EXPECT_EQ(Text(kIdStart), c.start);
  EXPECT_EQ(Text(kIdCancelClose), c.cancel);
  EXPECT_EQ(Text(kIdUpdatedVersionCaption), c.updated);
  EXPECT_EQ(Text(kIdStatusLine), c.connect);
  EXPECT_EQ(dialog_->statusId(), kTextConnectDevice) << "the base id, not the localized one";
  EXPECT_TRUE(StatusBoldRed());
}

// The expected texts are written out, not loaded from the string table, so a wrong entry in the
// table is noticed.
INSTANTIATE_TEST_SUITE_P(
    Languages, WinMainDlgLanguageTest,
    ::testing::Values(LanguageCase{kUiJapanese, L"開始(&S)", L"キャンセル",
                                   L"USBポートにTBR-5400KDを接続してください。",
                                   L"更新後のバージョン"},
                      LanguageCase{kUiSimplifiedChinese, L"开始(&S)", L"取消",
                                   L"将 TBR-5400KD 连接到 USB 端口。", L"更新后的版本"}));

TEST(WinUpdaterAppTest, ASecondInstanceShowsTheMessageAndEnds) {
  // Has to stay alive until Run has returned, because it is the claim that the second instance
  // runs into.
  SingleInstance first;
  ASSERT_EQ(first.Claim(), SingleInstance::Result::kClaimed);
  test::BoxRecorder boxes;
  // No backend and no package are set: Run ends before it makes a main window, as the null
  // mainDialog below confirms.
  MainDlgOptions options;
  options.language = kUiJapanese;
  CUpdaterApp app(options);
  EXPECT_EQ(app.Run(), kExitAlreadyRunning);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].kind, BoxKind::kInformation);
  // There is no window yet that could own the box.
  EXPECT_EQ(boxes.boxes()[0].owner, nullptr);
  EXPECT_EQ(boxes.boxes()[0].text, L"TBR-5400KD FW-Updaterは既に起動しています。");
  EXPECT_EQ(app.mainDialog(), nullptr);
}

}  // namespace
}  // namespace tbr::win

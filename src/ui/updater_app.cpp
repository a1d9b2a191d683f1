/*
 * Takes the application from start-up to its exit code. Run calls InitInstance, enters the event
 * loop unless a quit was already requested, and lets ExitInstance take everything down. The dialog
 * and the session signals report back through slots, and quitCode_ carries the outcome to the end.
 */
#include "ui/updater_app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/ui_strings.h"
#include "ui/message_boxes.h"
#include "ui/ui_resources.h"
#include "ui/ui_text.h"
#include "workflow/updater_controller.h"

namespace tbr {

CUpdaterApp::CUpdaterApp(MainDlgOptions options, std::unique_ptr<AppDriver> driver)
    : options_(std::move(options)), driver_(std::move(driver)) {}

CUpdaterApp::~CUpdaterApp() {
  // No signal may arrive for a dialog that is going; after ExitInstance these resets do nothing.
  sessionEnd_.reset();
  driver_.reset();
  mainDialog_.reset();
}

bool CUpdaterApp::InitInstance() {
  InitUiResources();
  // The main dialog ends the program by its quit request, never by its last window.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(AppIcon());
  sessionEnd_ = std::make_unique<SessionEndSignals>();
  // Connected before the claim, so a signal during the box below is handled too; with no dialog
  // yet it ends the process.
  connect(sessionEnd_.get(), &SessionEndSignals::received, this, &CUpdaterApp::OnSessionEnd);

  switch (instance_.Claim()) {
    case SingleInstance::Result::kClaimed:
      break;
    case SingleInstance::Result::kAlreadyRunning:
      ShowMessageBox({BoxKind::kInformation, nullptr, UiCaption(options_.language),
                      UiText(kTextAlreadyRunning, options_.language)});
      startupExitCode_ = kExitAlreadyRunning;
      return false;
    case SingleInstance::Result::kFailed:
      startupExitCode_ = kExitNoInstanceMarker;
      return false;
  }
  if (claimedHandler_ && !claimedHandler_()) {
    startupExitCode_ = kExitFailed;
    return false;
  }

  mainDialog_ = std::make_unique<CUpdaterDlg>(options_);
  // Connected before Create, so that a quit request made inside it is not lost.
  connect(mainDialog_.get(), &CMainDlg::quitRequested, this, &CUpdaterApp::OnQuitRequested);
  connect(mainDialog_.get(), &CMainDlg::resultShown, this, &CUpdaterApp::OnResultShown);
  if (driver_) {
    driver_->Watch(*mainDialog_);
  }
  // A false Create still leads to true below; the exit code then has to come from a quit request.
  if (mainDialog_->Create() && driver_) {
    driver_->StartUpCompleted();
  }
  return true;
}

void CUpdaterApp::OnQuitRequested(int exitCode) {
  // Set at once and not in the posted call, because Run reads it before the loop starts.
  quitRequested_ = true;
  quitCode_ = exitCode;
  // Posted, as a quit request is: the loop ends once the current handler has returned.
  // A request made before the loop runs is seen by Run, which then skips the loop.
  QMetaObject::invokeMethod(
      this,
      [this, exitCode] {
        // A modal box during start-up can deliver this call before exec has begun; there is no
        // main loop to end then.
        if (inEventLoop_) {
          QCoreApplication::exit(exitCode);
        }
      },
      Qt::QueuedConnection);
}

void CUpdaterApp::OnSessionEnd(int signalNumber) {
  if (mainDialog_ != nullptr && mainDialog_->controller().State() == DialogState::kUpdating) {
    // Only the first signal is announced; a later one just replaces the number.
    if (deferredSignal_ == 0) {
      std::fprintf(stderr,
                   "tbr5400kd-updater: SIG%s received while the firmware is written: the program "
                   "ends once the update has finished\n",
                   sigabbrev_np(signalNumber));
    }
    deferredSignal_ = signalNumber;
    return;
  }
  SessionEndSignals::EndBySignal(signalNumber);
}

void CUpdaterApp::OnResultShown(int resultCode) {
  // Without a deferred signal the window stays open for the user to read the result.
  if (deferredSignal_ != 0 && mainDialog_ != nullptr) {
    mainDialog_->PostQuit(resultCode == 0 ? kExitUpdated : kExitUpdateFailed);
  }
}

int CUpdaterApp::ExitInstance() {
  sessionEnd_.reset();
  driver_.reset();
  mainDialog_.reset();
  // Released last, so another instance cannot claim the marker while this dialog still exists.
  instance_.Release();
  return quitCode_;
}

int CUpdaterApp::Run() {
  if (!InitInstance()) {
    return startupExitCode_;
  }
  if (!quitRequested_) {
    inEventLoop_ = true;
    QApplication::exec();
    inEventLoop_ = false;
  }
  return ExitInstance();
}

}  // namespace tbr

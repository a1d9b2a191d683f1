/*
 * Carries the application from start-up to its exit code. Run calls InitInstance, pumps messages
 * until a quit and then calls ExitInstance; a start-up that stops early leaves its code in
 * startUpExitCode_. The dialog ends the loop through its quit handler, which posts the quit
 * message. The instance marker is claimed before the dialog exists.
 */
#include "ui_win/updater_app.h"

#include <commctrl.h>

#include "app/ui_strings.h"
#include "common/system_library_windows.h"
#include "ui_win/message_boxes.h"
#include "ui_win/win_text.h"
#include "workflow/desktop_exit_codes.h"

namespace tbr::win {

CUpdaterApp::~CUpdaterApp() {
  mainDialog_.reset();
}

void CUpdaterApp::InitControls() {
  // The static's initialiser runs once however often this is called, which makes repeated calls
  // harmless.
  static const bool done = [] {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // "RichEdit20W" of the license dialog; loaded once for the process's life, from
    // System32 only.
    static const SystemLibrary richEdit(L"riched20.dll");
    return true;
  }();
  (void)done;
}

bool CUpdaterApp::InitInstance() {
  InitControls();
  switch (instance_.Claim()) {
    case SingleInstance::Result::kClaimed:
      break;
    case SingleInstance::Result::kAlreadyRunning:
      ShowMessageBox({BoxKind::kInformation, nullptr, UiCaptionW(options_.language),
                      UiTextW(kTextAlreadyRunning, options_.language)});
      startUpExitCode_ = kExitAlreadyRunning;
      return false;
    case SingleInstance::Result::kFailed:
      startUpExitCode_ = kExitNoInstanceMarker;
      return false;
  }
  if (claimedHandler_ && !claimedHandler_()) {
    startUpExitCode_ = kExitFailed;
    return false;
  }
  mainDialog_ = std::make_unique<CUpdaterDlg>(options_);
  mainDialog_->SetQuitHandler([](int exitCode) { PostQuitMessage(exitCode); });
  mainDialog_->Create();
  if (mainDialog_->Window() == nullptr) {
    mainDialog_.reset();
    startUpExitCode_ = kExitFailed;
    return false;
  }
  ShowWindow(mainDialog_->Window(), SW_SHOW);
  return true;
}

int CUpdaterApp::ExitInstance() {
  // The quit code lives in the dialog, so it is read before the reset. The marker is released
  // last, so no other instance can claim it while this dialog still exists.
  const int code = mainDialog_ != nullptr ? mainDialog_->quitCode() : startUpExitCode_;
  mainDialog_.reset();
  instance_.Release();
  return code;
}

int CUpdaterApp::Run() {
  if (!InitInstance()) {
    return startUpExitCode_;
  }
  if (startedHandler_ && !mainDialog_->quitRequested()) {
    startedHandler_(*mainDialog_);
  }
  MSG message{};
  int result = 0;
  // GetMessageW gives 0 for the quit message and -1 on an error; testing for > 0 ends the loop on
  // both.
  while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    if (!mainDialog_->PreTranslateMessage(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  const int loopCode = result == 0 ? static_cast<int>(message.wParam) : kExitFailed;
  // Read before ExitInstance destroys the dialog. Without a quit request from the dialog, the
  // loop's own code is returned.
  const bool quitRequested = mainDialog_->quitRequested();
  const int code = ExitInstance();
  return quitRequested ? code : loopCode;
}

}  // namespace tbr::win

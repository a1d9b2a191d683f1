#pragma once

#include <functional>
#include <memory>

#include "app/single_instance.h"
#include "ui_win/main_dlg.h"

namespace tbr::win {

// The application object: initialises the common controls and the rich edit control,
// claims the single-instance marker, creates the main dialog as a modeless window, runs
// the message loop until the dialog's quit request and destroys the dialog.
class CUpdaterApp {
 public:
  explicit CUpdaterApp(MainDlgOptions options) : options_(std::move(options)) {}

  // Called once the main window has started, before the message loop runs.
  void SetStartedHandler(std::function<void(CMainDlg&)> handler) {
    startedHandler_ = std::move(handler);
  }
  // Called once the single-instance marker is held, before the main dialog exists: what
  // only one instance may touch (the --record file). False ends the program at once with
  // kExitFailed (the handler has said why).
  void SetClaimedHandler(std::function<bool()> handler) { claimedHandler_ = std::move(handler); }
  ~CUpdaterApp();
  CUpdaterApp(const CUpdaterApp&) = delete;
  CUpdaterApp& operator=(const CUpdaterApp&) = delete;

  // True when the main dialog exists and the message loop is to run; otherwise Run
  // ends with the start-up's exit code.
  bool InitInstance();
  // Destroys the main dialog; gives the code of the quit request that ended the loop.
  int ExitInstance();
  // InitInstance, the message loop, ExitInstance: the process exit code.
  int Run();

  CMainDlg* mainDialog() const { return mainDialog_.get(); }

  // The controls the dialogs need: common controls 6 and the rich edit class of the
  // license. Idempotent.
  static void InitControls();

 private:
  MainDlgOptions options_;
  SingleInstance instance_;
  std::function<bool()> claimedHandler_;
  std::unique_ptr<CUpdaterDlg> mainDialog_;
  int startUpExitCode_ = 0;
  std::function<void(CMainDlg&)> startedHandler_;
};

}  // namespace tbr::win

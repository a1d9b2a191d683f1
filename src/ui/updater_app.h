#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "app/single_instance.h"
#include "ui/app_driver.h"
#include "ui/main_dlg.h"
#include "ui/session_end.h"
#include "workflow/desktop_exit_codes.h"

namespace tbr {

// The application object: runs on the process's QApplication. It claims the
// single-instance marker, creates the main dialog as the main window, runs the event
// loop until the dialog's quit request and destroys the dialog.
class CUpdaterApp : public QObject {
  Q_OBJECT

 public:
  // `driver`, when given, plays the user (the test rig's unattended modes); create it
  // before the application's start, which may show a message box.
  explicit CUpdaterApp(MainDlgOptions options, std::unique_ptr<AppDriver> driver = nullptr);
  ~CUpdaterApp() override;

  // Called once the single-instance marker is held, before the main dialog exists: what
  // only one instance may touch (the --record file). False ends the program at once with
  // kExitFailed (the handler has said why).
  void SetClaimedHandler(std::function<bool()> handler) { claimedHandler_ = std::move(handler); }

  // True when the main dialog exists and the event loop is to run.
  bool InitInstance();
  // Destroys the main dialog; gives the code of the quit request that ended the loop.
  int ExitInstance();
  // InitInstance, the event loop, ExitInstance: the process exit code.
  int Run();

  CMainDlg* mainDialog() const { return mainDialog_.get(); }
  // The SIGTERM or SIGHUP that waits for the running update to end (0: none).
  int deferredSignal() const { return deferredSignal_; }

 private:
  void OnQuitRequested(int exitCode);
  // SIGTERM or SIGHUP: deferred while an update runs (the program ends with the update's
  // outcome once it has finished, as the window's close command waits too); at any other
  // time the program ends as the signal ends it.
  void OnSessionEnd(int signalNumber);
  void OnResultShown(int resultCode);

  MainDlgOptions options_;
  SingleInstance instance_;
  std::function<bool()> claimedHandler_;
  std::unique_ptr<CUpdaterDlg> mainDialog_;
  std::unique_ptr<AppDriver> driver_;  // goes before the dialog
  std::unique_ptr<SessionEndSignals> sessionEnd_;
  int deferredSignal_ = 0;
  int startupExitCode_ = 0;
  bool quitRequested_ = false;
  bool inEventLoop_ = false;
  int quitCode_ = 0;
};

}  // namespace tbr

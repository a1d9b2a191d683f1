#pragma once

#include <memory>

#include <QObject>

#include "app/single_instance.h"
#include "ui/app_driver.h"
#include "ui/main_dlg.h"

namespace tbr {

// Exit codes of a start that ends before the event loop runs. The main dialog's own
// quit requests use 2 (closed, cancelled, license declined) and 3 (start-up or the start
// of an update failed); an unattended update ends with 0 or 1.
inline constexpr int kExitUpdated = 0;
inline constexpr int kExitUpdateFailed = 1;
inline constexpr int kExitClosed = 2;
inline constexpr int kExitFailed = 3;
inline constexpr int kExitAlreadyRunning = 4;    // another instance runs (message 5000)
inline constexpr int kExitNoInstanceMarker = 5;  // the single-instance marker cannot be had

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

  // True when the main dialog exists and the event loop is to run.
  bool InitInstance();
  // Destroys the main dialog; gives the code of the quit request that ended the loop.
  int ExitInstance();
  // InitInstance, the event loop, ExitInstance: the process exit code.
  int Run();

  CMainDlg* mainDialog() const { return mainDialog_.get(); }

 private:
  void OnQuitRequested(int exitCode);

  MainDlgOptions options_;
  SingleInstance instance_;
  std::unique_ptr<CUpdaterDlg> mainDialog_;
  std::unique_ptr<AppDriver> driver_;  // goes before the dialog
  int startupExitCode_ = 0;
  bool quitRequested_ = false;
  bool inEventLoop_ = false;
  int quitCode_ = 0;
};

}  // namespace tbr

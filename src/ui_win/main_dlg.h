#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/product_data.h"
#include "app/ui_language.h"
#include "common/timing.h"
#include "desktop/main_dlg_options.h"
#include "ui_win/progress_dlg.h"
#include "ui_win/window_message_sink.h"
#include "workflow/device_watcher.h"
#include "workflow/updater_view.h"

namespace tbr {
class UpdaterController;
class UpdateHistory;
}  // namespace tbr

namespace tbr::win {

using MainDlgOptions = DesktopMainDlgOptions;

// The main window (template 200) as a Win32 dialog: a thin view over the
// UpdaterController. It shows the license first, builds the version label rows from the
// templates 1009 and 1010, hands the application messages that the worker threads post
// to its window to the controller, and keeps the closing and focus rules.
class CMainDlg : public UpdaterView {
 public:
  explicit CMainDlg(MainDlgOptions options);
  ~CMainDlg() override;
  CMainDlg(const CMainDlg&) = delete;
  CMainDlg& operator=(const CMainDlg&) = delete;

  // Creates the modeless window; its initialisation (license, layout, package, watcher)
  // runs inside. False when start-up did not complete (the quit request is made then) or
  // the window could not be created.
  bool Create();
  HWND Window() const { return window_; }

  // What the message loop does with a message first: Enter never reaches this window's
  // buttons; the dialog keys of this window and of the progress window. True when the
  // message was used and is not to be dispatched.
  bool PreTranslateMessage(MSG& message);

  // Where the quit request goes (the application posts WM_QUIT); tests leave it empty and
  // read quitRequested() and quitCode().
  void SetQuitHandler(std::function<void(int)> handler) { quitHandler_ = std::move(handler); }

  // --- UpdaterView -----------------------------------------------------------------
  void SetStatusText(int textId) override;
  void SetStartEnabled(bool enabled) override;
  void SetInstalledVersionLabel(const std::string& text) override;
  void SetPackageVersionLabel(const std::string& text) override;
  bool AskNoUpdateNeeded() override;
  bool ShowProgress() override;
  void HideProgress() override;
  void ShowResult(int resultCode, bool verified) override;
  void ShowErrorBox(int textId) override;
  void ShowErrorDetails(int textId, const std::string& details) override;
  void ShowResultDetail(const UpdateDetail& detail, const std::string& recording) override;
  void ShowErrorReason(int textId, int reasonTextId) override;
  void SetBusy(bool busy) override;
  void BringToFront() override;
  void ShowHistoryProblem(const std::string& problem) override;
  void ShowBatteryLow(double batteryPercent) override;
  void PostQuit(int exitCode) override;

  bool IsEmphasizedStatus() const;
  // Loads a package file as a dropped one: 5002 naming the file and the reason when it
  // cannot be read or is refused; the loaded package stays then. Refused without a
  // message while an update runs or the window closes.
  bool LoadPackageFile(const std::string& path);

  // --- for the application and tests ------------------------------------------------
  int statusId() const { return statusId_; }
  bool quitRequested() const { return quitRequested_; }
  int quitCode() const { return quitCode_; }
  bool statusEmphasized() const { return IsEmphasizedStatus(); }
  HFONT statusFont() const;
  UpdaterController& controller() { return *controller_; }
  CFirmUpProgressDlg& progressDialog() { return progress_; }
  const std::vector<HWND>& installedVersionLabels() const { return installedLabels_; }
  const std::vector<HWND>& packageVersionLabels() const { return packageLabels_; }
  // The status line's tooltip as its control holds it (empty when it has none).
  std::wstring statusToolTip() const;
  // Whether the session's end is refused now (the device is being written).
  bool holdsShutdown() const { return shutdownHeld_; }

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool OnInitDialog();
  void InitUi();
  void BuildLabelRow(int templateId, const int (&ids)[6], std::vector<HWND>& row);
  void OnCommand(int id);
  bool OnSysCommand(WPARAM command);
  void OnDeviceStateFocus();
  void OnDropFiles(HDROP drop);
  void FocusCancelButton();
  void CreateDetailsButton();
  void ShowFailureDetails();
  void OpenHistoryFolder();
  // While the device is written, the session's end is refused with a reason that Windows
  // shows on its shutdown screen.
  void HoldShutdown();
  void ReleaseShutdown();

  MainDlgOptions options_;
  HWND window_ = nullptr;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HFONT normalFont_ = nullptr;
  HFONT emphasizedFont_ = nullptr;
  std::vector<HWND> installedLabels_;
  std::vector<HWND> packageLabels_;
  HWND detailsButton_ = nullptr;  // after a failed update: why it failed
  int controlShift_ = 0;  // how far the controls moved right when the title widened the window
  std::wstring failureReason_;
  std::wstring failureParticulars_;  // the detail as labelled lines, under the reason
  HWND statusTip_ = nullptr;         // the status line's tooltip: a history not written
  std::wstring statusTipText_;
  int statusId_ = 0;
  bool focusCancelPending_ = false;
  bool shutdownHeld_ = false;
  bool startUpCompleted_ = false;
  bool quitRequested_ = false;
  int quitCode_ = 0;
  int busyDepth_ = 0;
  HCURSOR cursorBeforeBusy_ = nullptr;
  std::function<void(int)> quitHandler_;
  CFirmUpProgressDlg progress_;
  WindowMessageSink sink_;
  std::unique_ptr<UpdaterController> controller_;
};

// The class the application creates; it adds nothing.
class CUpdaterDlg : public CMainDlg {
 public:
  using CMainDlg::CMainDlg;
};

}  // namespace tbr::win

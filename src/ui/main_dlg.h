#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QDialog>
#include <QFont>

#include "app/product_data.h"
#include "app/ui_language.h"
#include "common/timing.h"
#include "desktop/main_dlg_options.h"
#include "ui/app_message_event.h"
#include "workflow/device_watcher.h"
#include "workflow/updater_view.h"

class QAction;
class QLabel;
class QPushButton;

namespace Ui {
class MainTemplate;
}

namespace tbr {

class CFirmUpProgressDlg;
class UpdaterController;
class UpdateHistory;

struct MainDlgOptions : DesktopMainDlgOptions {
  // Where the udev rule is looked for beside the program (empty: the program's folder).
  std::string programDir;
};

// The main window (template 200): a thin view over the UpdaterController, which does the
// device work and decides what is shown. The dialog lays out the template, shows the
// license first, builds the version label rows, passes the application messages that the
// worker threads post to the controller, and keeps the closing and focus rules.
class CMainDlg : public QDialog, public UpdaterView {
  Q_OBJECT

 public:
  explicit CMainDlg(MainDlgOptions options, QWidget* parent = nullptr);
  ~CMainDlg() override;

  // Runs the window's initialisation (license, layout, package, watcher); the window is
  // shown. False when start-up did not complete: the quit request is posted then.
  bool Create();

  // --- UpdaterView -----------------------------------------------------------------
  void SetStatusText(int textId) override;
  void SetStartEnabled(bool enabled) override;
  void SetInstalledVersionLabel(const std::string& text) override;
  void SetPackageVersionLabel(const std::string& text) override;
  bool AskNoUpdateNeeded() override;
  bool ShowProgress() override;
  void HideProgress() override;
  void ShowResultDetail(const UpdateDetail& detail, const std::string& recording) override;
  void ShowResult(int resultCode, bool verified) override;
  void ShowErrorBox(int textId) override;
  void ShowErrorDetails(int textId, const std::string& details) override;
  void ShowErrorReason(int textId, int reasonTextId) override;
  void SetBusy(bool busy) override;
  void BringToFront() override;
  void ShowHistoryProblem(const std::string& problem) override;
  void ShowBatteryLow(double batteryPercent) override;
  void ShowNoSleepBlock(const std::string& reason) override;
  void PostQuit(int exitCode) override;

  virtual bool InitUi();
  virtual bool IsEmphasizedStatus() const;

  // Loads a package file as a dropped one: 5002 naming the file and the reason when it
  // cannot be read or is refused; the loaded package stays then. Refused without a
  // message while an update runs.
  bool LoadPackageFile(const std::string& path);
  void ShowAbout();
  // Shows why the last update failed (the "Details..." button and its context menu
  // entry, present only after a failed update).
  void ShowFailureDetails();
  // Opens the folder of the update history in the file manager (made, private to the
  // user, when nothing was kept yet); an error box naming it when that fails.
  void OpenHistoryFolder();

  // --- for the application and tests ------------------------------------------------
  int statusId() const { return statusId_; }
  bool isQuitRequested() const { return quitRequested_; }
  int quitCode() const { return quitCode_; }
  bool IsDialogEnabled() const;
  UpdaterController& controller() { return *controller_; }
  CFirmUpProgressDlg& progressDialog() { return *progress_; }
  const std::vector<QLabel*>& installedVersionLabels() const { return installedLabels_; }
  const std::vector<QLabel*>& packageVersionLabels() const { return packageLabels_; }
  QAction* aboutAction() const { return aboutAction_; }
  QAction* historyAction() const { return historyAction_; }
  QAction* detailsAction() const { return detailsAction_; }

 signals:
  void quitRequested(int exitCode);
  // The outcome of an update is shown (4005 or 4006; Close has the focus).
  void resultShown(int resultCode);
  // The update history could not be written (once per window).
  void historyProblemShown(const QString& text);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void accept() override;  // Enter never closes the window
  void reject() override;  // Escape: only while 1006 reads "Close" or "Cancel"
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool OnInitDialog();
  // The status text in the UI language, with the values of the texts that have some.
  QString StatusText(int textId) const;
  // Only a text beyond the specified ones may make the status line (and the window)
  // taller than the template, so that a command in it is never cut off.
  void FitStatusLine(bool mayGrow);
  void SetFailureDetailsShown(bool shown);
  void BuildLabelRow(QLabel* model, const int (&ids)[6], std::vector<QLabel*>& row);
  void SetDialogEnabled(bool enabled);
  void OnDeviceStateFocus();
  void OnCancelButton();
  void OnStart();

  MainDlgOptions options_;
  std::unique_ptr<Ui::MainTemplate> ui_;
  // Holds every control, so that disabling the window's contents leaves the progress
  // window (a child window of this dialog) enabled.
  QWidget* client_ = nullptr;
  QFont normalFont_;
  QFont emphasizedFont_;
  QAction* aboutAction_ = nullptr;
  QAction* historyAction_ = nullptr;
  QAction* detailsAction_ = nullptr;
  QPushButton* detailsButton_ = nullptr;
  // Why the last update failed: one sentence, and the technical particulars (or none).
  QString failureReason_;
  QString failureParticulars_;
  std::vector<QLabel*> installedLabels_;
  std::vector<QLabel*> packageLabels_;
  int statusId_ = 0;
  int statusExtra_ = 0;  // pixels the status line has grown beyond the template
  bool focusCancelPending_ = false;
  bool quitRequested_ = false;
  int quitCode_ = 0;
  CFirmUpProgressDlg* progress_ = nullptr;  // child widget: lives as long as the dialog
  QtMessageSink sink_;
  std::unique_ptr<UpdaterController> controller_;
};

// The class the application creates; it adds nothing.
class CUpdaterDlg : public CMainDlg {
  Q_OBJECT

 public:
  using CMainDlg::CMainDlg;
};

}  // namespace tbr

#pragma once

#include <QObject>

#include "ui/app_driver.h"

class QWidget;

namespace tbr {

// How the application ends without a user (the measurement options; only with the
// simulated device).
enum class UnattendedMode {
  kOff,
  kExitWhenReady,    // end with 0 once the main dialog is ready
  kExitAfterUpdate,  // press Start, end with the update's outcome (0 or 1)
};

// Plays the user for a measurement: it clicks what a user would click, in the windows
// the application really shows. The license dialog is shown and answered with "Accept"
// and OK, the "No update needed" question and any error box with OK, Start once it is
// enabled. It only clicks: every rule of the dialogs holds as for a person.
class UnattendedRun : public QObject, public AppDriver {
  Q_OBJECT

 public:
  // Create it before the application's start, which may show a message box.
  explicit UnattendedRun(UnattendedMode mode);
  ~UnattendedRun() override;

  void Watch(CMainDlg& dialog) override;
  void StartUpCompleted() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AnswerModal();
  void PressStart();
  void OnResultShown(int resultCode);

  CMainDlg* dialog_ = nullptr;
  QWidget* start_ = nullptr;  // the dialog's Start button (1005)
  UnattendedMode mode_;
  bool startPressed_ = false;
};

}  // namespace tbr

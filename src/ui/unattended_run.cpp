#include "ui/unattended_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include "desktop/control_ids.h"
#include "ui/dialog_units.h"
#include "ui/license_dlg.h"
#include "ui/main_dlg.h"
#include "ui/updater_app.h"  // the exit codes

namespace tbr {

namespace {

void Click(QWidget* control) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->click();
  }
}

}  // namespace

UnattendedRun::UnattendedRun(UnattendedMode mode) : mode_(mode) {
  // Modal windows open inside the code that runs them: watch for them being shown.
  qApp->installEventFilter(this);
}

UnattendedRun::~UnattendedRun() = default;

void UnattendedRun::Watch(CMainDlg& dialog) {
  dialog_ = &dialog;
  if (mode_ == UnattendedMode::kExitAfterUpdate) {
    start_ = FindControl(dialog_, kIdStart);
    if (start_ != nullptr) {
      start_->installEventFilter(this);
    }
    connect(dialog_, &CMainDlg::resultShown, this, &UnattendedRun::OnResultShown);
  }
}

void UnattendedRun::StartUpCompleted() {
  if (dialog_ == nullptr) {
    return;
  }
  if (mode_ == UnattendedMode::kExitWhenReady) {
    // Ready: license accepted, package loaded, watcher running, the window enabled. It is
    // painted as such now, and the quit request posted before the event loop runs, so
    // the device's first report (which depends on the device) is no part of it.
    dialog_->repaint();
    dialog_->PostQuit(kExitUpdated);
  } else {
    QTimer::singleShot(0, this, &UnattendedRun::PressStart);
  }
}

bool UnattendedRun::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType() &&
      (qobject_cast<CLicenseDlg*>(watched) != nullptr ||
       qobject_cast<QMessageBox*>(watched) != nullptr)) {
    // Answered once its event loop runs, as a person would.
    QTimer::singleShot(0, this, &UnattendedRun::AnswerModal);
  } else if (event->type() == QEvent::EnabledChange && watched == start_) {
    QTimer::singleShot(0, this, &UnattendedRun::PressStart);
  }
  return QObject::eventFilter(watched, event);
}

void UnattendedRun::AnswerModal() {
  QWidget* modal = QApplication::activeModalWidget();
  if (auto* license = qobject_cast<CLicenseDlg*>(modal)) {
    Click(FindControl(license, kIdAccept));
    Click(FindControl(license, kIdOk));
  } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    Click(box->button(QMessageBox::Ok));
  }
}

void UnattendedRun::PressStart() {
  if (startPressed_ || dialog_ == nullptr) {
    return;
  }
  // Start is enabled only with the device in place and the window ready; until then a
  // click would do nothing, and the next change of the button brings another try.
  if (start_ == nullptr || !start_->isEnabled() || !dialog_->IsDialogEnabled()) {
    return;
  }
  startPressed_ = true;
  Click(start_);
}

void UnattendedRun::OnResultShown(int resultCode) {
  const int exitCode = resultCode == 0 ? kExitUpdated : kExitUpdateFailed;
  QTimer::singleShot(0, this, [this, exitCode] { dialog_->PostQuit(exitCode); });
}

}  // namespace tbr

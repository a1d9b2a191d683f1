#pragma once

#include <memory>

#include <QDialog>

#include "app/ui_language.h"

namespace Ui {
class ProgressTemplate;
}

namespace tbr {

// The progress window of an update (template 202): the warning not to unplug the device,
// bold and red, over a 0 to 100 bar that kMsgUpdateProgress events move. It has no close
// box and ignores Enter, Escape and close requests. The main dialog keeps one object for
// its whole life; only its window comes (Create) and goes (Destroy).
class CFirmUpProgressDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CFirmUpProgressDlg(UiLanguage language, QWidget* parent = nullptr);
  ~CFirmUpProgressDlg() override;

  // Shows the window, the bar at 0, centred over the parent. False when it cannot.
  bool Create();
  void Destroy();
  bool HasWindow() const { return hasWindow_; }
  int position() const;

  void accept() override {}
  void reject() override {}

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnInitDialog();

  UiLanguage language_;
  std::unique_ptr<Ui::ProgressTemplate> ui_;
  bool hasWindow_ = false;
};

}  // namespace tbr

#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "ui/message_boxes.h"

namespace tbr::test {

// Runs `action` on the next modal dialog that opens (from inside its event loop), so a
// test can drive a dialog that the code under test runs with exec(). It polls with
// zero-time timers: no real time passes.
void OnNextModal(std::function<void(QWidget*)> action);

// Answers every message box with `answer` and records it while alive.
class BoxRecorder {
 public:
  explicit BoxRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok);
  ~BoxRecorder();
  void SetAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
  const std::vector<BoxRequest>& boxes() const { return boxes_; }

 private:
  QMessageBox::StandardButton answer_;
  std::vector<BoxRequest> boxes_;
};

// Sends a key press and release to the widget with the focus inside `window`.
void PressKey(QWidget* window, Qt::Key key);

// Every text a visible widget of `window` shows (labels, buttons, title).
std::vector<QString> VisibleTexts(const QWidget* window);

}  // namespace tbr::test

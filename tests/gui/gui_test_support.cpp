/*
 * Helps GUI tests act on modal dialogs, record message boxes, press keys and read texts.
 * OnNextModal only queues a timer, so call it before the code that opens the dialog.
 */
#include "gui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace tbr::test {

namespace {

void PollForModal(std::function<void(QWidget*)> action, int triesLeft) {
  QTimer::singleShot(0, [action = std::move(action), triesLeft]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      action(modal);
    } else if (triesLeft > 0) {
      // Each miss queues one more try with a lower count; at zero the action is dropped unrun.
      PollForModal(std::move(action), triesLeft - 1);
    }
  });
}

}  // namespace

void OnNextModal(std::function<void(QWidget*)> action) {
  PollForModal(std::move(action), 1000);
}

BoxRecorder::BoxRecorder(QMessageBox::StandardButton answer) : answer_(answer) {
  // The lambda holds this, so the destructor must remove it. An answerer set earlier is not put
  // back.
  SetBoxAnswerer([this](const BoxRequest& request) {
    boxes_.push_back(request);
    return answer_;
  });
}

BoxRecorder::~BoxRecorder() {
  SetBoxAnswerer({});
}

void PressKey(QWidget* window, Qt::Key key) {
  // Without a focused child the window itself gets the key.
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(target, key);
}

std::vector<QString> VisibleTexts(const QWidget* window) {
  std::vector<QString> texts{window->windowTitle()};
  for (const QWidget* child : window->findChildren<QWidget*>()) {
    if (!child->isVisibleTo(window)) {
      continue;
    }
    if (const auto* label = qobject_cast<const QLabel*>(child)) {
      texts.push_back(label->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
      texts.push_back(button->text());
    }
  }
  return texts;
}

}  // namespace tbr::test

/*
 * Holds one callback for the whole program and calls it when a dialog is shown.
 */
#include "ui_win/dialog_hooks.h"

#include <utility>

namespace tbr::win {

namespace {

DialogObserver& Observer() {
  // Built empty at first use, so no start-up order matters.
  static DialogObserver observer;
  return observer;
}

}  // namespace

void SetDialogObserver(DialogObserver observer) {
  Observer() = std::move(observer);
}

void NotifyDialogShown(HWND dialog, int templateId) {
  if (Observer()) {
    Observer()(dialog, templateId);
  }
}

}  // namespace tbr::win

/*
 * Builds the progress window from its template and moves its bar by events. The constructor
 * creates the widgets, then sets texts and colours; Create and Destroy only show and hide them, so
 * one object serves many updates. Reports reach event(), which heeds them only between those two
 * calls.
 */
#include "ui/progress_dlg.h"

#include <algorithm>

#include <QCloseEvent>
#include <QPalette>

#include "app/ui_strings.h"
#include "common/message_sink.h"
#include "ui/app_message_event.h"
#include "ui/dialog_units.h"
#include "ui/ui_text.h"
#include "ui_template_202_progress.h"

namespace tbr {

CFirmUpProgressDlg::CFirmUpProgressDlg(UiLanguage language, QWidget* parent)
    : QDialog(parent), language_(language), ui_(std::make_unique<Ui::ProgressTemplate>()) {
  // A caption without system menu or close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  ui_->setupUi(this);
  ApplyDialogTemplate(this, language);
  // Last, as it uses the child widgets that setupUi creates.
  OnInitDialog();
}

CFirmUpProgressDlg::~CFirmUpProgressDlg() = default;

void CFirmUpProgressDlg::OnInitDialog() {
  setWindowTitle(UiText(kTextProgressTitle, language_));
  ui_->warningText->setText(UiText(kTextDontDisconnect, language_));
  ui_->progressBar->setRange(0, 100);
  ui_->progressBar->setValue(0);

  QFont bold = ui_->warningText->font();
  bold.setBold(true);
  ui_->warningText->setFont(bold);
  QPalette palette = ui_->warningText->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  ui_->warningText->setPalette(palette);
}

bool CFirmUpProgressDlg::Create() {
  // The bar still holds the position of the previous update.
  ui_->progressBar->setValue(0);
  hasWindow_ = true;
  show();
  if (QWidget* owner = parentWidget()) {
    // Global centre minus local centre gives the top left corner: (500, 400) with a 200 by 100
    // window gives (401, 351).
    move(owner->frameGeometry().center() - rect().center());
  }
  return true;
}

void CFirmUpProgressDlg::Destroy() {
  hasWindow_ = false;
  hide();
}

int CFirmUpProgressDlg::position() const {
  return ui_->progressBar->value();
}

bool CFirmUpProgressDlg::event(QEvent* event) {
  if (event->type() == AppMessageEvent::EventType()) {
    const auto* message = static_cast<AppMessageEvent*>(event);
    // A report that arrives after the window went has nothing to move.
    if (message->message() == kMsgUpdateProgress && hasWindow_) {
      // Clamped before the cast to int, so a large value cannot wrap: 250 gives 100, -3 gives 0.
      const auto percent = std::clamp<std::intptr_t>(message->wParam(), 0, 100);
      ui_->progressBar->setValue(static_cast<int>(percent));
    }
    return true;
  }
  return QDialog::event(event);
}

void CFirmUpProgressDlg::closeEvent(QCloseEvent* event) {
  // Without this a close request would hide the window while hasWindow_ stayed true.
  event->ignore();
}

}  // namespace tbr

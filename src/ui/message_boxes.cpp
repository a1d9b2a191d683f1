#include "ui/message_boxes.h"

#include <utility>

namespace tbr {

namespace {

BoxAnswerer& Answerer() {
  static BoxAnswerer answerer;
  return answerer;
}

}  // namespace

void SetBoxAnswerer(BoxAnswerer answerer) {
  Answerer() = std::move(answerer);
}

QMessageBox::StandardButton ShowMessageBox(const BoxRequest& request) {
  if (Answerer()) {
    return Answerer()(request);
  }
  const bool question = request.kind == BoxKind::kOkCancel;
  const QMessageBox::Icon icon = request.kind == BoxKind::kError     ? QMessageBox::Critical
                                 : request.kind == BoxKind::kWarning ? QMessageBox::Warning
                                                                     : QMessageBox::Information;
  const QMessageBox::StandardButtons buttons = question
                                                   ? QMessageBox::Ok | QMessageBox::Cancel
                                                   : QMessageBox::StandardButtons(QMessageBox::Ok);
  // Texts of the string table use CR LF; a box shows plain text, where LF is enough.
  QString text = request.text;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!request.details.isEmpty()) {
    // Plain text like the rest: a file name is shown as it is, never as markup.
    text += QStringLiteral("\n\n") + request.details;
  }
  QMessageBox box(icon, request.caption, text, buttons, request.owner);
  box.setTextFormat(Qt::PlainText);
  if (!request.expandable.isEmpty()) {
    box.setDetailedText(request.expandable);
  }

  box.setDefaultButton(QMessageBox::Ok);
  if (question) {
    box.setEscapeButton(QMessageBox::Cancel);
  }
  const int answer = box.exec();
  if (question) {
    return answer == QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

}  // namespace tbr

#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

class QWidget;

namespace tbr {

// The three kinds of message box the program shows.
enum class BoxKind {
  kInformation,  // OK, information icon
  kError,        // OK, error icon
  kWarning,      // OK, warning icon
  kOkCancel,     // OK and Cancel, information icon
};

struct BoxRequest {
  BoxKind kind;
  QWidget* owner;  // nullptr: no owner window
  QString caption;
  QString text;
  QString details = {};  // shown under the text (an error's particulars), or none
  // Behind a button that expands the box (why it came, technical particulars), or none.
  QString expandable = {};
};

// Shows a modal message box and gives the button that closed it (QMessageBox::Ok or
// QMessageBox::Cancel; closing an OK/Cancel box counts as Cancel).
QMessageBox::StandardButton ShowMessageBox(const BoxRequest& request);

// Tests answer the boxes here instead of clicking: while an answerer is set, every box
// goes to it and nothing is shown. Give an empty function to show real boxes again.
using BoxAnswerer = std::function<QMessageBox::StandardButton(const BoxRequest&)>;
void SetBoxAnswerer(BoxAnswerer answerer);

}  // namespace tbr

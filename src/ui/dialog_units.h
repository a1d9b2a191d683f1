#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include "app/ui_language.h"

class QWidget;

namespace tbr {

// The dialog templates in res/ui give every position and size in dialog units, as the
// templates of the original dialogs did: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height. These are
// converted the way the Windows dialog manager does, so the windows keep the template's
// proportions with whatever font the platform gives.
struct DialogBaseUnits {
  int cx = 0;  // average character width in pixels
  int cy = 0;  // character height in pixels

  static DialogBaseUnits ForFont(const QFont& font);
  QRect ToPixels(const QRect& dialogUnits) const;
  QSize ToPixels(const QSize& dialogUnits) const;
};

// The font of the templates ("MS Shell Dlg" at 9 points): the platform's dialog face at
// the given size. For Japanese and Chinese it is a CJK face, as a system in that language
// would use, so that the dialog units follow the metrics of the text actually shown.
QFont DialogFont(int pointSize = 9, UiLanguage language = kUiEnglish);

// Sets the dialog font and converts the geometry that setupUi gave the dialog and its
// direct children from dialog units to pixels; the dialog gets the template's client
// size as its fixed size.
void ApplyDialogTemplate(QWidget* dialog, UiLanguage language = kUiEnglish);

// The child of `dialog` whose template control id (property "controlId") is `id`.
QWidget* FindControl(const QWidget* dialog, int id);

}  // namespace tbr

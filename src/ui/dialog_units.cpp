/*
 * Turns template geometry into pixels: DialogFont picks a font, ForFont measures it, and
 * ApplyDialogTemplate scales a dialog and its direct children by the result. It must run once,
 * after setupUi, since a second run would take pixels for dialog units.
 */
#include "ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QWidget>

namespace tbr {

namespace {

// MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  // 64 bits keep the product from overflowing; c must be positive. 7 * 6 / 4 is 10.5: (42 + 2) / 4
  // gives 11.
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogBaseUnits DialogBaseUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogBaseUnits units;
  // Averages 52 letters with rounding: a width of 338 gives 13, then (13 + 1) / 2 = 7 for 6.5.
  units.cx = (alphabet / 26 + 1) / 2;
  units.cy = metrics.height();
  return units;
}

QRect DialogBaseUnits::ToPixels(const QRect& du) const {
  // Edges are converted rather than widths, so controls that touch still touch after rounding.
  // With cx 6, x 1 and width 1, the edges 2 and 3 give width 1, where the width alone would round
  // to 2.
  const int left = MulDiv(du.x(), cx, 4);
  const int top = MulDiv(du.y(), cy, 8);
  const int right = MulDiv(du.x() + du.width(), cx, 4);
  const int bottom = MulDiv(du.y() + du.height(), cy, 8);
  return QRect(left, top, right - left, bottom - top);
}

QSize DialogBaseUnits::ToPixels(const QSize& du) const {
  return QSize(MulDiv(du.width(), cx, 4), MulDiv(du.height(), cy, 8));
}

QFont DialogFont(int pointSize, UiLanguage language) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (language == kUiJapanese || language == kUiSimplifiedChinese) {
    const QString cjk = language == kUiJapanese ? QStringLiteral("Noto Sans CJK JP")
                                                : QStringLiteral("Noto Sans CJK SC");
    font.setFamilies({cjk, font.family()});
  }
  font.setPointSize(pointSize);
  return font;
}

void ApplyDialogTemplate(QWidget* dialog, UiLanguage language) {
  const QFont font = DialogFont(9, language);
  dialog->setFont(font);
  const DialogBaseUnits units = DialogBaseUnits::ForFont(font);
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->setGeometry(units.ToPixels(child->geometry()));
  }
  dialog->setFixedSize(units.ToPixels(dialog->size()));
}

QWidget* FindControl(const QWidget* dialog, int id) {
  // Searches all descendants. A widget without the property reads as 0, so id must not be 0.
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (child->property("controlId").toInt() == id) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace tbr

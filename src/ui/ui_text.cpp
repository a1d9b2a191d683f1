/*
 * Turns the program's UTF-8 texts into the QString form that Qt widgets take.
 */
#include "ui/ui_text.h"

#include "app/ui_strings.h"

namespace tbr {

QString UiText(int baseId, UiLanguage language) {
  return QString::fromStdString(LoadUiString(baseId, language));
}

QString UiCaption(UiLanguage language) {
  return QString::fromStdString(ProductCaption(language));
}

}  // namespace tbr

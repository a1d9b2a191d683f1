#pragma once

#include <QString>

#include "app/ui_language.h"

namespace tbr {

// LoadUiString as a QString.
QString UiText(int baseId, UiLanguage language);
QString UiCaption(UiLanguage language);

}  // namespace tbr

#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "app/ui_language.h"

namespace tbr {

// Registers the compiled-in resources (icon, license texts). The dialogs call it; it is
// cheap after the first call.
void InitUiResources();

// The application icon (every size the resources carry) and one size of it.
QIcon AppIcon();
QPixmap AppIconPixmap(int size);

// The resource number of the license text for a UI language: 130, 10130 for Japanese,
// 20130 for Simplified Chinese; and its resource path.
int LicenseResourceNumber(UiLanguage language);
QString LicenseResourcePath(UiLanguage language);

// The license text of a resource: UTF-16LE after a two-byte byte-order mark, every
// character up to the last kept. A missing resource gives an empty text.
QString LoadLicenseText(const QString& resourcePath);

}  // namespace tbr

#include "ui/ui_resources.h"

#include <QFile>

#include "app/ui_strings.h"
#include "ui/app_icon_engine.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitQtResources() {
  Q_INIT_RESOURCE(updater);
}

namespace tbr {

namespace {

constexpr int kLicenseBaseNumber = 130;

}  // namespace

void InitUiResources() {
  static const bool done = (InitQtResources(), true);
  (void)done;
}

QIcon AppIcon() {
  InitUiResources();
  return QIcon(new AppIconEngine);
}

QPixmap AppIconPixmap(int size) {
  return AppIcon().pixmap(size, size);
}

int LicenseResourceNumber(UiLanguage language) {
  return LocalizedId(kLicenseBaseNumber, language);
}

QString LicenseResourcePath(UiLanguage language) {
  return QStringLiteral(":/license/%1.txt").arg(LicenseResourceNumber(language));
}

QString LoadLicenseText(const QString& resourcePath) {
  InitUiResources();
  QFile file(resourcePath);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray bytes = file.readAll();
  const qsizetype characters = bytes.size() / 2;
  if (characters < 1) {
    return {};
  }
  // The first character is the byte-order mark; it is skipped without a look, as the
  // texts are ours and always carry it.
  QString text(characters - 1, Qt::Uninitialized);
  for (qsizetype i = 1; i < characters; ++i) {
    const auto low = static_cast<unsigned char>(bytes[2 * i]);
    const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i - 1] = QChar(static_cast<char16_t>(low | (high << 8)));
  }
  return text;
}

}  // namespace tbr

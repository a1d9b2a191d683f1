/*
 * Draws the application icon from PNG resources, loading each when a request first needs it.
 * pixmap picks a file, fits it to the size that actualSize reports and applies the mode's look;
 * paint goes through pixmap in device pixels. The engine has no state of its own: loaded files lie
 * in the application-wide QPixmapCache, so clones share them.
 */
#include "ui/app_icon_engine.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

namespace tbr {

namespace {

// Must stay ascending: FileSizeFor takes the first size that fits and falls back to the last as
// the largest.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The smallest file at least as large as `size`, else the largest.
int FileSizeFor(const QSize& size) {
  // The longer side decides: 20 x 40 takes the 48 file, 300 x 300 falls back to 256.
  const int wanted = std::max(size.width(), size.height());
  for (const int file : kIconSizes) {
    if (file >= wanted) {
      return file;
    }
  }
  return kIconSizes[std::size(kIconSizes) - 1];
}

QPixmap LoadFile(int fileSize) {
  const QString key = QStringLiteral("tbr5400kd-updater-icon-%1").arg(fileSize);
  QPixmap pixmap;
  // The cache may drop an entry at any time; a miss then just loads the file again.
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap.load(QStringLiteral(":/icons/tbr5400kd-updater-%1.png").arg(fileSize));
    QPixmapCache::insert(key, pixmap);
  }
  return pixmap;
}

}  // namespace

QPixmap AppIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  if (size.isEmpty()) {
    return {};
  }
  QPixmap pixmap = LoadFile(FileSizeFor(size));
  if (pixmap.isNull()) {
    return pixmap;
  }
  // Smaller sizes are scaled down from the next larger file; none is scaled up.
  const QSize actual = actualSize(size, mode, state);
  if (pixmap.size() != actual) {
    pixmap = pixmap.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (mode != QIcon::Normal) {
    // Disabled and selected looks come from the style, as for any other icon.
    QStyleOption option;
    option.palette = QGuiApplication::palette();
    pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
  }
  return pixmap;
}

void AppIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                          QIcon::State state) {
  // At ratio 2 a 16 x 16 rectangle asks for 32 pixels; setting the ratio on the result makes it
  // count as 16 x 16 again, with full detail.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
  drawn.setDevicePixelRatio(ratio);
  painter->drawPixmap(rect, drawn);
}

QSize AppIconEngine::actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) {
  const int file = FileSizeFor(size);
  QSize actual(file, file);
  if (actual.width() > size.width() || actual.height() > size.height()) {
    // The square shrinks to fit the shorter side: 20 x 40 gives 20 x 20.
    actual.scale(size, Qt::KeepAspectRatio);
  }
  return actual;
}

QList<QSize> AppIconEngine::availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) {
  QList<QSize> sizes;
  for (const int file : kIconSizes) {
    sizes.append(QSize(file, file));
  }
  return sizes;
}

QIconEngine* AppIconEngine::clone() const {
  return new AppIconEngine(*this);
}

QString AppIconEngine::key() const {
  return QStringLiteral("tbr5400kd-updater-icon");
}

}  // namespace tbr

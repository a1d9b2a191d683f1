#pragma once

#include <QIconEngine>

namespace tbr {

// The application icon: one PNG resource per size, each decoded only when a size near
// it is asked for. A plain QIcon decodes every file as it is added (the 256-pixel one
// included), a quarter of the program's start-up, while a window needs 16 and 48 pixels.
class AppIconEngine : public QIconEngine {
 public:
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QIconEngine* clone() const override;
  QString key() const override;
};

}  // namespace tbr

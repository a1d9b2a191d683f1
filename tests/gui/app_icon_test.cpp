#include <QIcon>
#include <QPixmap>

#include <gtest/gtest.h>

#include "ui/ui_resources.h"

namespace tbr {
namespace {

// Every size of the resources is offered; a size asked for comes from the nearest file
// at least as large (never scaled up), the exact file's pixels unchanged.
TEST(AppIconTest, OffersEverySizeAndDrawsEachFromItsFile) {
  const QIcon icon = AppIcon();
  const QList<QSize> sizes = icon.availableSizes();
  ASSERT_EQ(sizes.size(), 7);
  EXPECT_EQ(sizes.front(), QSize(16, 16));
  EXPECT_EQ(sizes.back(), QSize(256, 256));
  for (const QSize& size : sizes) {
    const QPixmap file(QStringLiteral(":/icons/tbr5400kd-updater-%1.png").arg(size.width()));
    ASSERT_EQ(file.size(), size);
    EXPECT_EQ(icon.pixmap(size).toImage(), file.toImage()) << size.width();
  }
  EXPECT_EQ(icon.pixmap(QSize(20, 20)).size(), QSize(20, 20));
  EXPECT_EQ(icon.pixmap(QSize(512, 512)).size(), QSize(256, 256));
  EXPECT_EQ(icon.actualSize(QSize(20, 20)), QSize(20, 20));
  EXPECT_FALSE(icon.pixmap(QSize(48, 48), QIcon::Disabled).isNull());
  EXPECT_NE(icon.pixmap(QSize(48, 48), QIcon::Disabled).toImage(),
            icon.pixmap(QSize(48, 48)).toImage());
}

}  // namespace
}  // namespace tbr

#include <QWidget>

#include <gtest/gtest.h>

#include "ui/dialog_units.h"

namespace tbr {
namespace {

// The dialog manager's arithmetic with the base units of the classic 8-point dialog font
// (6 x 13): positions and sizes scale by cx/4 and cy/8, each edge rounded on its own.
TEST(DialogUnitsTest, ConvertsEdgesLikeTheDialogManager) {
  const DialogBaseUnits units{6, 13};
  EXPECT_EQ(units.ToPixels(QRect(8, 7, 152, 8)), QRect(12, 11, 228, 13));
  EXPECT_EQ(units.ToPixels(QRect(75, 33, 32, 10)), QRect(113, 54, 48, 16));
  EXPECT_EQ(units.ToPixels(QSize(171, 131)), QSize(257, 213));
}

TEST(DialogUnitsTest, TemplateIsScaledToTheDialogFont) {
  QWidget dialog;
  dialog.resize(171, 131);
  auto* child = new QWidget(&dialog);
  child->setGeometry(9, 66, 153, 29);
  ApplyDialogTemplate(&dialog);
  const DialogBaseUnits units = DialogBaseUnits::ForFont(DialogFont());
  ASSERT_GT(units.cx, 0);
  EXPECT_EQ(dialog.size(), units.ToPixels(QSize(171, 131)));
  EXPECT_EQ(child->geometry(), units.ToPixels(QRect(9, 66, 153, 29)));
}

}  // namespace
}  // namespace tbr

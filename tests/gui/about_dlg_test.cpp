/*
 * Checks the About dialog's product line, icon size, title and OK text. Controls are found by
 * number on a dialog that is never shown, while the version format is checked through the static
 * ProductLine, which needs no dialog. A parameterized test repeats the title and OK check for
 * languages 0, 1 and 2.
 */
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/product_data.h"
#include "desktop/control_ids.h"
#include "gui_test_support.h"
#include "ui/about_dlg.h"
#include "ui/dialog_units.h"

namespace tbr {
namespace {

TEST(AboutDlgTest, ShowsTheBuiltInProductLine) {
  CAboutDlg dialog(0, BuiltInProductData());
  auto* line = qobject_cast<QLabel*>(FindControl(&dialog, kIdAboutProductLine));
  EXPECT_EQ(line->text(), QStringLiteral("TBR-5400KD FW-Updater  Version 1.01"));
  auto* icon = qobject_cast<QLabel*>(FindControl(&dialog, kIdAboutIcon));
  EXPECT_EQ(icon->pixmap().size(), QSize(48, 48));
  for (const QString& text : test::VisibleTexts(&dialog)) {
    EXPECT_FALSE(text.contains(QStringLiteral("***"))) << text.toStdString();
  }
}

TEST(AboutDlgTest, VersionNumbersInDecimalWithoutLeadingZeros) {
  // The last two numbers are written one after the other behind the dot: {2, 1, 3} gives 2.13, and
  // {1, 10, 0} gives 1.100, so a 10 stays two digits wide.
  EXPECT_EQ(CAboutDlg::ProductLine({"X", 2, 1, 3}), QStringLiteral("X  Version 2.13"));
  EXPECT_EQ(CAboutDlg::ProductLine({"X", 1, 10, 0}), QStringLiteral("X  Version 1.100"));
  // An empty name still leaves the two spaces in front of the word.
  EXPECT_EQ(CAboutDlg::ProductLine({}), QStringLiteral("  Version 0.00"));
}

struct AboutCase {
  UiLanguage language;
  const char* title;
  const char* ok;
};

class AboutLanguageTest : public ::testing::TestWithParam<AboutCase> {};

TEST_P(AboutLanguageTest, TitleAndOkOfTheLanguage) {
  CAboutDlg dialog(GetParam().language, BuiltInProductData());
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(GetParam().title));
  EXPECT_EQ(qobject_cast<QPushButton*>(FindControl(&dialog, kIdOk))->text(),
            QString::fromUtf8(GetParam().ok));
}

INSTANTIATE_TEST_SUITE_P(Languages, AboutLanguageTest,
                         ::testing::Values(AboutCase{0, "About TBR-5400KD FW-Updater", "OK"},
                                           AboutCase{1, "TBR-5400KD FW-Updaterについて", "OK"},
                                           AboutCase{2, "关于 TBR-5400KD FW-Updater", "确定"}));

}  // namespace
}  // namespace tbr

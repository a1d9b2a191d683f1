/*
 * Tests the license dialog: its texts in each language, the loading of the UTF-16 license files,
 * the OK button that follows the accept choice, and the ways to decline. The dialog tests reach
 * the controls through Parts, which finds them by number. Where the dialog's result matters, the
 * clicks are queued with OnNextModal before exec(), because exec() returns only once one of those
 * clicks or keys has ended the dialog.
 */
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui_strings.h"
#include "desktop/control_ids.h"
#include "gui_test_support.h"
#include "ui/dialog_units.h"
#include "ui/license_dlg.h"
#include "ui/ui_resources.h"

namespace tbr {
namespace {

struct LicenseParts {
  QPushButton* ok;
  QPushButton* cancel;
  QRadioButton* accept;
  QRadioButton* decline;
  QPlainTextEdit* text;
};

// Looks the controls up afresh on each call. The pointers are good only while the dialog lives,
// and a control of another widget type comes back null from qobject_cast.
LicenseParts Parts(const CLicenseDlg& dialog) {
  return {qobject_cast<QPushButton*>(FindControl(&dialog, kIdOk)),
          qobject_cast<QPushButton*>(FindControl(&dialog, kIdCancel)),
          qobject_cast<QRadioButton*>(FindControl(&dialog, kIdAccept)),
          qobject_cast<QRadioButton*>(FindControl(&dialog, kIdDecline)),
          qobject_cast<QPlainTextEdit*>(FindControl(&dialog, kIdLicenseText))};
}

struct LanguageCase {
  UiLanguage language;
  int resource;
  const char* title;
  const char* ok;
  const char* cancel;
  const char* firstTitleLine;  // the second line of each text: its heading
};

class LicenseLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LicenseLanguageTest, ShowsTitleButtonsAndTextOfTheLanguage) {
  const LanguageCase& c = GetParam();
  CLicenseDlg dialog(c.language);
  const LicenseParts parts = Parts(dialog);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
  EXPECT_EQ(parts.ok->text(), QString::fromUtf8(c.ok));
  EXPECT_EQ(parts.cancel->text(), QString::fromUtf8(c.cancel));
  EXPECT_EQ(parts.accept->text(), QString::fromStdString(LoadUiString(602, c.language)));
  EXPECT_EQ(parts.decline->text(), QString::fromStdString(LoadUiString(603, c.language)));
  EXPECT_EQ(LicenseResourceNumber(c.language), c.resource);
  EXPECT_EQ(dialog.licenseText(), LoadLicenseText(LicenseResourcePath(c.language)));
  EXPECT_TRUE(parts.text->toPlainText().startsWith(QStringLiteral("TBR-5400KD FW-Updater\n")));
  // Sections count from zero, so 1 to 1 is the text between the first and the second line break.
  EXPECT_EQ(parts.text->toPlainText().section(QChar('\n'), 1, 1),
            QString::fromUtf8(c.firstTitleLine));
  EXPECT_TRUE(parts.text->isReadOnly());
  EXPECT_EQ(parts.text->font().pointSize(), 11);
  // The cursor must stand at the start, so that a long text opens at its first line and not at its
  // end.
  EXPECT_EQ(parts.text->textCursor().position(), 0);
}

// Language 3 has no texts of its own here: it must fall back to the English resource 130 and the
// English captions.
INSTANTIATE_TEST_SUITE_P(
    Languages, LicenseLanguageTest,
    ::testing::Values(
        LanguageCase{0, 130, "TBR-5400KD Licensing Agreement", "OK", "Cancel",
                     "END-USER LICENSE AGREEMENT"},
        LanguageCase{1, 10130, "TBR-5400KD 使用許諾規約", "OK", "キャンセル", "使用許諾規約"},
        LanguageCase{2, 20130, "TBR-5400KD 许可协议", "确定", "取消", "最终用户许可协议"},
        LanguageCase{3, 130, "TBR-5400KD Licensing Agreement", "OK", "Cancel",
                     "END-USER LICENSE AGREEMENT"}));

TEST(LicenseTextTest, ShippedTextsAreUtf16WithMarkAndCrLf) {
  for (const UiLanguage language : {0, 1, 2}) {
    QFile file(LicenseResourcePath(language));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language;
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 1000);
    // UTF-16 uses two bytes per unit, so an odd size would mean a cut file. FF FE is the byte
    // order mark of little-endian text.
    EXPECT_EQ(bytes.size() % 2, 0);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    const QString text = LoadLicenseText(LicenseResourcePath(language));
    // Equal counts on this line and the next prove that no LF and no CR stands outside a CRLF
    // pair.
    EXPECT_EQ(text.count(QChar('\n')), text.count(QStringLiteral("\r\n"))) << "bare LF";
    EXPECT_EQ(text.count(QChar('\r')), text.count(QStringLiteral("\r\n"))) << "bare CR";
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
  }
}

// The mark is skipped without a look and the last character kept; a trailing odd byte
// is no character; a missing resource gives an empty text.
TEST(LicenseTextTest, LoadsEveryCharacterAfterTheMark) {
  QTemporaryDir dir;
  const auto write = [&](const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  };
  // The literal is split because a hex escape takes every hex digit that follows: an A right
  // behind \xfe would become part of it. The size is passed since the zero bytes would otherwise
  // end the string.
  EXPECT_EQ(LoadLicenseText(write("ab", QByteArray("\xff\xfe"
                                                   "A\0B\0",
                                                   6))),
            QStringLiteral("AB"));
  EXPECT_EQ(LoadLicenseText(write("nomark", QByteArray("X\0A\0B\0", 6))), QStringLiteral("AB"));
  // Five bytes are the mark, one whole character and half of another; the lone B is dropped.
  EXPECT_EQ(LoadLicenseText(write("odd", QByteArray("\xff\xfe"
                                                    "A\0B",
                                                    5))),
            QStringLiteral("A"));
  // The low byte comes first, so 2c 8a reads as 0x8a2c.
  EXPECT_EQ(LoadLicenseText(write("kanji", QByteArray("\xff\xfe\x2c\x8a", 4))),
            QString(QChar(0x8a2c)));
  EXPECT_EQ(LoadLicenseText(write("markonly", QByteArray("\xff\xfe", 2))), QString());
  EXPECT_EQ(LoadLicenseText(write("empty", QByteArray())), QString());
  EXPECT_EQ(LoadLicenseText(dir.filePath(QStringLiteral("missing"))), QString());
}

TEST(LicenseDlgTest, OkFollowsTheAcceptButton) {
  CLicenseDlg dialog(0);
  dialog.show();
  const LicenseParts parts = Parts(dialog);
  // Decline is the initial choice, so a user who touches nothing cannot press OK.
  EXPECT_TRUE(parts.decline->isChecked());
  EXPECT_FALSE(parts.ok->isEnabled());
  QTest::mouseClick(parts.accept, Qt::LeftButton);
  EXPECT_TRUE(parts.ok->isEnabled());
  QTest::mouseClick(parts.decline, Qt::LeftButton);
  EXPECT_FALSE(parts.ok->isEnabled());
  // Enter with OK disabled does not accept.
  test::PressKey(&dialog, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  QTest::mouseClick(parts.accept, Qt::LeftButton);
  EXPECT_TRUE(parts.ok->isEnabled());
}

TEST(LicenseDlgTest, OkAcceptsOnlyFromTheAcceptedState) {
  CLicenseDlg dialog(0);
  // The clicks run inside exec(), after the dialog has opened. The first one finds OK disabled and
  // must leave the dialog open, or the accept click behind it would come too late.
  test::OnNextModal([&](QWidget*) {
    const LicenseParts parts = Parts(dialog);
    QTest::mouseClick(parts.ok, Qt::LeftButton);  // disabled: nothing
    QTest::mouseClick(parts.accept, Qt::LeftButton);
    QTest::mouseClick(parts.ok, Qt::LeftButton);
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

enum class Decline { kCancelButton, kEscape, kCloseBox };

class LicenseDeclineTest : public ::testing::TestWithParam<Decline> {};

// Accept is chosen first in each case, so that a dialog taking its result from the radio buttons,
// and not from the way it was ended, would fail here.
TEST_P(LicenseDeclineTest, EndsWithoutAcceptanceEvenAfterAccepting) {
  CLicenseDlg dialog(0);
  test::OnNextModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialog);
    QTest::mouseClick(Parts(dialog).accept, Qt::LeftButton);
    switch (GetParam()) {
      case Decline::kCancelButton:
        QTest::mouseClick(Parts(dialog).cancel, Qt::LeftButton);
        break;
      case Decline::kEscape:
        test::PressKey(&dialog, Qt::Key_Escape);
        break;
      case Decline::kCloseBox:
        // close() stands for the title bar's close box: both send the dialog a close event.
        dialog.close();
        break;
    }
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(Ways, LicenseDeclineTest,
                         ::testing::Values(Decline::kCancelButton, Decline::kEscape,
                                           Decline::kCloseBox));

}  // namespace
}  // namespace tbr

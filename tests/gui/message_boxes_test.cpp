#include "ui/message_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace tbr {
namespace {

// A box shows its particulars under the text and keeps the expandable ones behind its
// details button; both stay plain text.
TEST(MessageBoxesTest, ExpandableDetailsStayBehindTheDetailsButton) {
  QString text;
  QString detailed;
  Qt::TextFormat format = Qt::RichText;
  test::OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    detailed = box->detailedText();
    format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
  const QMessageBox::StandardButton answer = ShowMessageBox(
      {BoxKind::kError, nullptr, QStringLiteral("caption"),
       QStringLiteral("Failed to update firmware."), QStringLiteral("<b>file</b>: gone"),
       QStringLiteral("The progress window could not be opened.")});
  EXPECT_EQ(answer, QMessageBox::Ok);
  EXPECT_EQ(text, QStringLiteral("Failed to update firmware.\n\n<b>file</b>: gone"));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(detailed, QStringLiteral("The progress window could not be opened."));
}

}  // namespace
}  // namespace tbr

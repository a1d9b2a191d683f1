/*
 * Drives the firmware progress dialog through its Qt widgets: texts and window flags, the position
 * of the bar, and the ways a user might try to close it. Progress reaches the dialog as messages
 * posted through a QtMessageSink, so each posted value is checked only after processEvents has
 * delivered it. Create and Destroy bound the life of the window, and progress counts only between
 * them.
 */
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include "common/message_sink.h"
#include "desktop/control_ids.h"
#include "gui_test_support.h"
#include "ui/app_message_event.h"
#include "ui/dialog_units.h"
#include "ui/progress_dlg.h"

namespace tbr {
namespace {

QLabel* Warning(const QWidget& dialog) {
  return qobject_cast<QLabel*>(FindControl(&dialog, kIdProgressWarning));
}

TEST(ProgressDlgTest, ChineseTitleAndBoldRedWarning) {
  CFirmUpProgressDlg dialog(2);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("TBR-5400KD 固件正在更新..."));
  QLabel* warning = Warning(dialog);
  EXPECT_EQ(warning->text(), QString::fromUtf8("!!! 不要断开 TBR-5400KD 与 USB 端口的连接 !!!"));
  EXPECT_TRUE(warning->font().bold());
  EXPECT_EQ(warning->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
}

TEST(ProgressDlgTest, PostedProgressMovesTheBarWhileTheWindowExists) {
  CFirmUpProgressDlg dialog(0);
  QtMessageSink sink(&dialog);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.position(), 0);
  for (const int percent : {0, 50, 100}) {
    sink.Post(kMsgUpdateProgress, percent, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.position(), percent);
  }
  sink.Post(kMsgUpdateProgress, 250, 0);  // out of range: held at the end
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.position(), 100);

  dialog.Destroy();
  // The dialog object outlives its window, so it is still a valid receiver, and its last position,
  // 100, stays readable until the next Create.
  sink.Post(kMsgUpdateProgress, 30, 0);  // after the window went: ignored
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.position(), 100);
  ASSERT_TRUE(dialog.Create());  // a new window starts empty
  EXPECT_EQ(dialog.position(), 0);
}

TEST(ProgressDlgTest, EnterEscapeAndCloseLeaveItOpen) {
  CFirmUpProgressDlg dialog(0);
  ASSERT_TRUE(dialog.Create());
  test::PressKey(&dialog, Qt::Key_Escape);
  test::PressKey(&dialog, Qt::Key_Return);
  test::PressKey(&dialog, Qt::Key_Enter);
  // close() returns false when the widget refuses the close event, so it takes Destroy to end the
  // window.
  EXPECT_FALSE(dialog.close());
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.HasWindow());
  dialog.Destroy();
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace tbr

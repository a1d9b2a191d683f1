// The license, progress and About dialogs of the Windows desktop application, created
// from their templates and driven with window messages.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/ui_strings.h"
#include "common/message_sink.h"
#include "common/windows_text.h"
#include "desktop/control_ids.h"
#include "ui_win/about_dlg.h"
#include "ui_win/license_dlg.h"
#include "ui_win/progress_dlg.h"
#include "ui_win/resource_ids.h"
#include "ui_win/updater_app.h"
#include "ui_win/version_resource.h"
#include "ui_win/win_text.h"
#include "win_gui_support.h"

namespace tbr::win {
namespace {

// A control that is not in the dialog also counts as disabled, since IsWindowEnabled returns FALSE
// for a null window.
bool Enabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// BM_CLICK is sent, not posted, so the dialog has handled the click by the time this returns and
// its new state can be checked at once.
void Click(HWND dialog, int id) {
  SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// The controls are registered before a dialog is created from its template. Clearing the actions
// afterwards keeps one that never ran, because its dialog did not appear, from acting on a dialog
// of the next test; such an action may refer to locals of a test that has ended.
class WinDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { CUpdaterApp::InitControls(); }
  void TearDown() override { test::ClearDialogActions(); }
};

// The resource is the number of the license text that the dialog must show for the language. The
// kUiOther case expects the English title and number 130, the same as kUiEnglish.
struct LicenseCase {
  UiLanguage language;
  const wchar_t* title;
  int resource;
};

class LicenseDlgTest : public WinDialogTest, public ::testing::WithParamInterface<LicenseCase> {};

TEST_P(LicenseDlgTest, OkOnlyWhileAcceptIsSelectedAndTheTextOfTheLanguage) {
  const LicenseCase& c = GetParam();
  std::wstring shown;
  // The action is only stored here and runs inside the loop of DoModal below. It must end the
  // dialog itself, as the last click does, or DoModal would not return.
  test::OnNextDialog(TBR_IDD_LICENSE, [&](HWND dialog) {
    EXPECT_EQ(WindowTextW(dialog), c.title);
    EXPECT_EQ(DlgItemTextW(dialog, kIdAccept), UiTextW(kTextAccept, c.language));
    EXPECT_EQ(DlgItemTextW(dialog, kIdCancel), UiTextW(kTextCancel, c.language));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kIdDecline), BST_CHECKED);
    EXPECT_FALSE(Enabled(dialog, kIdOk));
    // Enter while declined does not end the dialog with OK.
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindow(dialog));

    Click(dialog, kIdAccept);
    EXPECT_TRUE(Enabled(dialog, kIdOk));
    Click(dialog, kIdDecline);
    EXPECT_FALSE(Enabled(dialog, kIdOk));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kIdAccept), BST_UNCHECKED);
    Click(dialog, kIdAccept);
    EXPECT_TRUE(Enabled(dialog, kIdOk));
    // Read before OK is clicked, because the control is destroyed with the dialog; the comparison
    // itself can wait until DoModal has returned.
    shown = WindowTextW(GetDlgItem(dialog, kIdLicenseText));
    Click(dialog, kIdOk);
  });
  CLicenseDlg license(c.language);
  EXPECT_EQ(license.DoModal(), IDOK);

  // Every character of the language's resource after its byte-order mark, up to the
  // last; the rich edit control keeps a line end as a carriage return alone.
  const HRSRC resource =
      FindResourceW(nullptr, MAKEINTRESOURCEW(c.resource), MAKEINTRESOURCEW(TBR_RT_HTML));
  ASSERT_NE(resource, nullptr);
  const auto* bytes =
      static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource)));
  const DWORD size = SizeofResource(nullptr, resource);
  ASSERT_GT(size, 4u);
  ASSERT_EQ(bytes[0], 0xFF);
  ASSERT_EQ(bytes[1], 0xFE);
  std::wstring expected;
  // Joins two bytes, low byte first, from behind the byte-order mark: 41 00 becomes 0x0041, the
  // letter A. The bound i + 1 keeps an odd last byte from causing a read past the end.
  for (DWORD i = 2; i + 1 < size; i += 2) {
    const auto character = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    if (character != L'\n') {
      expected.push_back(character);
    }
  }
  // Line feeds are dropped on both sides, so a line end compares as one carriage return whether
  // the window text gives CR or CR LF.
  shown.erase(std::remove(shown.begin(), shown.end(), L'\n'), shown.end());
  EXPECT_EQ(shown.size(), expected.size());
  // Compares with EXPECT_TRUE so that a mismatch prints the resource number and not two whole
  // license texts.
  EXPECT_TRUE(shown == expected) << "the shown text differs from resource " << c.resource;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LicenseDlgTest,
    ::testing::Values(LicenseCase{kUiEnglish, L"TBR-5400KD Licensing Agreement", 130},
                      LicenseCase{kUiJapanese, L"TBR-5400KD 使用許諾規約", 10130},
                      LicenseCase{kUiSimplifiedChinese, L"TBR-5400KD 许可协议", 20130},
                      LicenseCase{kUiOther, L"TBR-5400KD Licensing Agreement", 130}));

TEST_F(WinDialogTest, LicenseEscapeAndTheCloseBoxDecline) {
  for (const UINT message : {static_cast<UINT>(WM_COMMAND), static_cast<UINT>(WM_SYSCOMMAND)}) {
    test::OnNextDialog(TBR_IDD_LICENSE, [message](HWND dialog) {
      // Accepting first makes OK available, so IDCANCEL below shows that closing declines even
      // after the user had selected accept.
      Click(dialog, kIdAccept);
      if (message == WM_COMMAND) {
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // what Escape sends
      } else {
        SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    });
    CLicenseDlg license(kUiEnglish);
    EXPECT_EQ(license.DoModal(), IDCANCEL);
  }
}

// This dialog is modeless: Create returns at once and the test pumps the messages itself, so it
// needs no stored action.
TEST_F(WinDialogTest, ProgressDialogIgnoresEnterEscapeAndCloseAndMovesItsBar) {
  CFirmUpProgressDlg progress(kUiSimplifiedChinese);
  ASSERT_TRUE(progress.Create(nullptr));
  const HWND dialog = progress.Window();
  EXPECT_EQ(WindowTextW(dialog), L"TBR-5400KD 固件正在更新...");
  EXPECT_EQ(DlgItemTextW(dialog, kIdProgressWarning),
            L"!!! 不要断开 TBR-5400KD 与 USB 端口的连接 !!!");
  EXPECT_EQ(GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU, 0) << "no close box";
  LOGFONTW font{};
  // GetObjectW returns 0 when the control has no font of its own, which would leave lfWeight at
  // zero and the check below without meaning.
  ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(
                           SendDlgItemMessageW(dialog, kIdProgressWarning, WM_GETFONT, 0, 0)),
                       sizeof(font), &font),
            0);
  EXPECT_GE(font.lfWeight, FW_BOLD);

  // The keys go through IsDialogMessageW, which turns Enter and Escape into the IDOK and IDCANCEL
  // commands. The predicate reports the messages it consumed, so that they are not dispatched a
  // second time. The same commands are then sent directly, which covers the handler without the
  // keyboard translation.
  for (const WPARAM key : {static_cast<WPARAM>(VK_RETURN), static_cast<WPARAM>(VK_ESCAPE)}) {
    PostMessageW(dialog, WM_KEYDOWN, key, 0);
    PostMessageW(dialog, WM_KEYUP, key, 0);
    test::PumpPending(
        [dialog](MSG& message) { return IsDialogMessageW(dialog, &message) != FALSE; });
  }
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowVisible(dialog));

  for (const int percent : {0, 50, 100}) {
    // The message is sent and therefore handled before the position is read; posting it would need
    // pumping first.
    SendMessageW(dialog, kMsgUpdateProgress, static_cast<WPARAM>(percent), 0);
    EXPECT_EQ(progress.Position(), percent);
  }
  progress.Destroy();
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(WinDialogTest, AboutShowsTheVersionResourceInTheLanguage) {
  const ProductData product = ProductDataFromVersionResource();
  EXPECT_EQ(product.name, "TBR-5400KD FW-Updater");
  EXPECT_EQ(CAboutDlg::ProductLine(product), L"TBR-5400KD FW-Updater  Version 1.01");
  // The last two numbers are written side by side with nothing between them: 2, 1, 3 gives 2.13,
  // and 1, 10, 0 gives 1.100.
  EXPECT_EQ(CAboutDlg::ProductLine({"X", 2, 1, 3}), L"X  Version 2.13");
  EXPECT_EQ(CAboutDlg::ProductLine({"X", 1, 10, 0}), L"X  Version 1.100");

  struct Case {
    UiLanguage language;
    const wchar_t* title;
    const wchar_t* ok;
  };
  for (const Case& c : {Case{kUiJapanese, L"TBR-5400KD FW-Updaterについて", L"OK"},
                        Case{kUiSimplifiedChinese, L"关于 TBR-5400KD FW-Updater", L"确定"}}) {
    test::OnNextDialog(TBR_IDD_ABOUT, [&](HWND dialog) {
      EXPECT_EQ(WindowTextW(dialog), c.title);
      EXPECT_EQ(DlgItemTextW(dialog, kIdOk), c.ok);
      EXPECT_EQ(DlgItemTextW(dialog, kIdAboutProductLine), CAboutDlg::ProductLine(product));
      EXPECT_NE(SendDlgItemMessageW(dialog, kIdAboutIcon, STM_GETICON, 0, 0), 0);
      Click(dialog, kIdOk);
    });
    CAboutDlg about(c.language, product);
    EXPECT_EQ(about.DoModal(nullptr), IDOK);
  }
}

}  // namespace
}  // namespace tbr::win

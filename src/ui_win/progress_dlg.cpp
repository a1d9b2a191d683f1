/*
 * Runs a modeless dialog whose window comes and goes while the object keeps its language and font.
 * Create hands the object to Proc as the creation parameter; Proc stores it in the dialog's user
 * data and lets OnInitDialog set the texts, the range and the font. From then on the bar moves
 * through SetPosition, called directly or by way of kMsgUpdateProgress, whose wParam is the
 * percentage.
 */
#include "ui_win/progress_dlg.h"

#include <commctrl.h>

#include <algorithm>

#include "app/ui_strings.h"
#include "common/message_sink.h"
#include "desktop/control_ids.h"
#include "ui_win/dialog_hooks.h"
#include "ui_win/resource_ids.h"
#include "ui_win/win_text.h"
#include "ui_win/window_place.h"

namespace tbr::win {

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr LONG kEmphasisWeight = 300;

}  // namespace

CFirmUpProgressDlg::~CFirmUpProgressDlg() {
  // The window goes before the font, because its warning control draws with that font.
  Destroy();
  if (emphasizedFont_ != nullptr) {
    DeleteObject(emphasizedFont_);
  }
}

bool CFirmUpProgressDlg::Create(HWND owner) {
  if (window_ != nullptr) {
    return true;
  }
  const HWND created =
      CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(TBR_IDD_PROGRESS), owner,
                         &CFirmUpProgressDlg::Proc, reinterpret_cast<LPARAM>(this));
  if (created == nullptr) {
    return false;
  }
  window_ = created;
  CentreWindow(window_, owner);
  ShowWindow(window_, SW_SHOW);
  NotifyDialogShown(window_, TBR_IDD_PROGRESS);
  return true;
}

void CFirmUpProgressDlg::Destroy() {
  if (window_ != nullptr) {
    const HWND window = window_;
    // Cleared before DestroyWindow, so that a progress message arriving during the destruction
    // finds no window and is ignored.
    window_ = nullptr;
    DestroyWindow(window);
  }
}

void CFirmUpProgressDlg::SetPosition(int percent) {
  if (window_ != nullptr) {
    SendDlgItemMessageW(window_, kIdProgressBar, PBM_SETPOS,
                        static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
  }
}

int CFirmUpProgressDlg::Position() const {
  if (window_ == nullptr) {
    return 0;
  }
  return static_cast<int>(SendDlgItemMessageW(window_, kIdProgressBar, PBM_GETPOS, 0, 0));
}

INT_PTR CALLBACK CFirmUpProgressDlg::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Still null for messages that come before WM_INITDIALOG, such as WM_SETFONT.
  auto* self = reinterpret_cast<CFirmUpProgressDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      reinterpret_cast<CFirmUpProgressDlg*>(lParam)->OnInitDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      // Enter (IDOK) and Escape (IDCANCEL) must not dismiss it.
      return TRUE;
    // Windows uses the low four bits of wParam itself, so they are masked off before the
    // comparison.
    case WM_SYSCOMMAND:
      // Nor Alt+F4, although there is no close box.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CTLCOLORSTATIC: {
      const auto control = reinterpret_cast<HWND>(lParam);
      if (control != nullptr && GetDlgCtrlID(control) == kIdProgressWarning) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, kRed);
        // The text background matches the returned brush; otherwise the letters would stand on a
        // differently coloured strip.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      return FALSE;
    }
    case kMsgUpdateProgress:
      if (self != nullptr) {
        self->SetPosition(static_cast<int>(wParam));
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void CFirmUpProgressDlg::OnInitDialog(HWND dialog) {
  // Set here already: SetPosition and Position work from the first message on.
  window_ = dialog;
  SetWindowTextW(dialog, UiTextW(kTextProgressTitle, language_).c_str());
  SetDlgItemUiText(dialog, kIdProgressWarning, kTextDontDisconnect, language_);
  SendDlgItemMessageW(dialog, kIdProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessageW(dialog, kIdProgressBar, PBM_SETPOS, 0, 0);
  const auto font =
      reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, kIdProgressWarning, WM_GETFONT, 0, 0));
  LOGFONTW description{};
  // The object can create its window again, so the font of an earlier window is released before a
  // new one replaces it.
  if (font != nullptr && GetObjectW(font, sizeof(description), &description) != 0) {
    if (emphasizedFont_ != nullptr) {
      DeleteObject(emphasizedFont_);
    }
    // Raises the weight relative to the dialog's own font: a normal 400 becomes 700, which is
    // bold.
    description.lfWeight += kEmphasisWeight;
    emphasizedFont_ = CreateFontIndirectW(&description);
    if (emphasizedFont_ != nullptr) {
      SendDlgItemMessageW(dialog, kIdProgressWarning, WM_SETFONT,
                          reinterpret_cast<WPARAM>(emphasizedFont_), TRUE);
    }
  }
}

}  // namespace tbr::win

/*
 * Shows the license in the user's language and asks for a choice. DoModal passes the object to
 * Proc, which on WM_INITDIALOG has it set the captions and load the license into the box. After
 * that Proc works from the radio buttons alone: the choice lives in the controls, nothing is
 * stored in the object, and the caller learns it from the dialog's result.
 */
#include "ui_win/license_dlg.h"

#include <richedit.h>

#include <cstring>

#include "app/ui_strings.h"
#include "desktop/control_ids.h"
#include "ui_win/dialog_hooks.h"
#include "ui_win/resource_ids.h"
#include "ui_win/win_text.h"
#include "ui_win/window_place.h"

namespace tbr::win {

namespace {

constexpr LONG kLicenseTextTwips = 220;  // 11 points
constexpr UINT kCodePageUtf16 = 1200;

}  // namespace

std::wstring LoadLicenseText(UiLanguage language) {
  const HINSTANCE module = ResourceModule();
  const HRSRC found =
      FindResourceW(module, MAKEINTRESOURCEW(LocalizedId(TBR_IDR_LICENSE, language)),
                    MAKEINTRESOURCEW(TBR_RT_HTML));
  if (found == nullptr) {
    return {};
  }
  const HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  // The mark and one character, 4 bytes, are the least that is accepted; this also keeps the
  // subtraction below from wrapping round at size 0.
  if (bytes == nullptr || size < 2 * sizeof(wchar_t)) {
    return {};
  }
  // The first character is the byte-order mark: skipped without a look, as the texts
  // are ours and always carry it. Copied, since a resource need not be aligned.
  const std::size_t characters = size / sizeof(wchar_t) - 1;
  // A resource of 10 bytes gives 10 / 2 - 1 = 4 characters; an odd last byte is dropped.
  std::wstring text(characters, L'\0');
  std::memcpy(text.data(), static_cast<const char*>(bytes) + sizeof(wchar_t),
              characters * sizeof(wchar_t));
  return text;
}

INT_PTR CLicenseDlg::DoModal(HWND parent) {
  // DialogBoxParamW gives -1 when the dialog cannot be created, so callers compare with IDOK, as
  // CMainDlg::OnInitDialog does, and a failure then counts as not accepted.
  return DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(TBR_IDD_LICENSE), parent,
                         &CLicenseDlg::Proc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CLicenseDlg::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CLicenseDlg*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    self->OnInitDialog(dialog);
    CentreWindow(dialog);
    NotifyDialogShown(dialog, TBR_IDD_LICENSE);
    return TRUE;
  }
  if (message != WM_COMMAND) {
    return FALSE;
  }
  switch (LOWORD(wParam)) {
    case kIdAccept:
    case kIdDecline:
      // Automatic radio buttons: the selection has moved already, by mouse or keyboard.
      EnableWindow(GetDlgItem(dialog, kIdOk), IsDlgButtonChecked(dialog, kIdAccept) == BST_CHECKED);
      return TRUE;
    case kIdOk:
      // Enter reaches here too: only an accepted license ends the dialog with OK.
      if (IsDlgButtonChecked(dialog, kIdAccept) == BST_CHECKED) {
        EndDialog(dialog, IDOK);
      }
      return TRUE;
    case kIdCancel:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

void CLicenseDlg::OnInitDialog(HWND dialog) {
  SetWindowTextW(dialog, UiTextW(kTextLicenseTitle, language_).c_str());
  CheckDlgButton(dialog, kIdDecline, BST_CHECKED);
  // CheckDlgButton sends no WM_COMMAND, so Proc's case for the radio buttons has not run and OK
  // must be disabled here to match.
  EnableWindow(GetDlgItem(dialog, kIdOk), FALSE);
  ShowLicenseText(dialog);
  SetDlgItemUiText(dialog, kIdAccept, kTextAccept, language_);
  SetDlgItemUiText(dialog, kIdDecline, kTextDontAccept, language_);
  SetDlgItemUiText(dialog, kIdOk, kTextOk, language_);
  SetDlgItemUiText(dialog, kIdCancel, kTextCancel, language_);
}

void CLicenseDlg::ShowLicenseText(HWND dialog) {
  const HWND box = GetDlgItem(dialog, kIdLicenseText);
  if (box == nullptr) {
    return;
  }
  const std::wstring text = LoadLicenseText(language_);
  // Without a text the box keeps its content, and the format below is still set.
  if (!text.empty()) {
    SendMessageW(box, EM_SETSEL, 0, 0);
    SETTEXTEX setText{ST_DEFAULT, kCodePageUtf16};
    SendMessageW(box, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&setText),
                 reinterpret_cast<LPARAM>(text.c_str()));
  }
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  // The control's current defaults fill the structure first, so attributes other than size and
  // face go back as they were.
  SendMessageW(box, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask |= CFM_SIZE | CFM_FACE;
  format.yHeight = kLicenseTextTwips;
  wcsncpy(format.szFaceName, L"MS Shell Dlg", LF_FACESIZE - 1);
  SendMessageW(box, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  // The text is set already: it takes the format too, not only what is typed later.
  SendMessageW(box, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
  // The caret returns to the start of the text with nothing selected.
  SendMessageW(box, EM_SETSEL, 0, 0);
}

}  // namespace tbr::win

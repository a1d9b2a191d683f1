/*
 * Shows a modal box with the program's icon, name and version. DoModal hands the object's pointer
 * to Proc as the creation parameter, and on WM_INITDIALOG Proc has the object fill the controls
 * before the dialog is centred and the observer told. The object holds the icon while the dialog
 * shows it, so it has to outlive the dialog.
 */
#include "ui_win/about_dlg.h"

#include <cwchar>

#include "app/ui_strings.h"
#include "common/windows_text.h"
#include "desktop/control_ids.h"
#include "ui_win/dialog_hooks.h"
#include "ui_win/resource_ids.h"
#include "ui_win/win_text.h"
#include "ui_win/window_place.h"

namespace tbr::win {

namespace {
constexpr int kAboutIconSize = 48;
}

CAboutDlg::~CAboutDlg() {
  if (icon_ != nullptr) {
    DestroyIcon(icon_);
  }
}

std::wstring CAboutDlg::ProductLine(const ProductData& product) {
  wchar_t line[160];
  // Minor and build run together without a dot: major 2, minor 1, build 3 gives "Version 2.13".
  std::swprintf(line, sizeof(line) / sizeof(line[0]), L"%ls  Version %d.%d%d",
                WideFromUtf8(product.name).c_str(), product.major, product.minor, product.build);
  return line;
}

INT_PTR CAboutDlg::DoModal(HWND parent) {
  return DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(TBR_IDD_ABOUT), parent,
                         &CAboutDlg::Proc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CAboutDlg::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    reinterpret_cast<CAboutDlg*>(lParam)->OnInitDialog(dialog);
    CentreWindow(dialog, GetParent(dialog));
    NotifyDialogShown(dialog, TBR_IDD_ABOUT);
    return TRUE;
  }
  // Either id becomes DoModal's result, so Escape closes the box as well as OK.
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

void CAboutDlg::OnInitDialog(HWND dialog) {
  // Loaded without LR_SHARED, so this object owns the icon and the destructor must destroy it.
  icon_ = static_cast<HICON>(LoadImageW(ResourceModule(), MAKEINTRESOURCEW(TBR_IDI_APP), IMAGE_ICON,
                                        kAboutIconSize, kAboutIconSize, 0));
  if (icon_ != nullptr && GetDlgItem(dialog, kIdAboutIcon) != nullptr) {
    SendDlgItemMessageW(dialog, kIdAboutIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon_), 0);
  }
  SetWindowTextW(dialog, UiTextW(kTextAboutTitle, language_).c_str());
  SetDlgItemUiText(dialog, kIdOk, kTextOk, language_);
  SetDlgItemTextW(dialog, kIdAboutProductLine, ProductLine(product_).c_str());
}

}  // namespace tbr::win

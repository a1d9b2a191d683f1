#pragma once

#include <windows.h>

#include <string>

#include "app/product_data.h"
#include "app/ui_language.h"

namespace tbr::win {

// The About dialog (template 100): the icon, the product name with its version and the
// maker's notice. Opened from the main dialog's system menu.
class CAboutDlg {
 public:
  CAboutDlg(UiLanguage language, ProductData product)
      : language_(language), product_(std::move(product)) {}
  ~CAboutDlg();
  CAboutDlg(const CAboutDlg&) = delete;
  CAboutDlg& operator=(const CAboutDlg&) = delete;

  INT_PTR DoModal(HWND parent);

  // "<name>  Version <major>.<minor><build>".
  static std::wstring ProductLine(const ProductData& product);

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND dialog);

  UiLanguage language_;
  ProductData product_;
  HICON icon_ = nullptr;
};

}  // namespace tbr::win

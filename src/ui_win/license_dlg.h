#pragma once

#include <windows.h>

#include <string>

#include "app/ui_language.h"

namespace tbr::win {

// The license text of a UI language: resource 130 (+10000 Japanese, +20000 Simplified
// Chinese) of type RT_HTML, UTF-16LE after a two-byte byte-order mark, every character
// up to the last kept. Empty when the resource cannot be had.
std::wstring LoadLicenseText(UiLanguage language);

// The license agreement dialog (template 201): the text in a read-only rich edit box and
// two radio buttons; OK is enabled only while "Accept" is selected.
class CLicenseDlg {
 public:
  explicit CLicenseDlg(UiLanguage language) : language_(language) {}

  // Runs the dialog modally; IDOK when the license was accepted, IDCANCEL otherwise.
  INT_PTR DoModal(HWND parent = nullptr);

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND dialog);
  void ShowLicenseText(HWND dialog);

  UiLanguage language_;
};

}  // namespace tbr::win

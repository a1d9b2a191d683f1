/*
 * Converts the UTF-8 interface strings to UTF-16 for Win32 and reads window texts back as strings,
 * giving an empty one when there is no text or no such control.
 */
#include "ui_win/win_text.h"

#include "app/ui_strings.h"
#include "common/windows_text.h"

namespace tbr::win {

std::wstring UiTextW(int baseId, UiLanguage language) {
  return WideFromUtf8(LoadUiString(baseId, language));
}

std::wstring UiCaptionW(UiLanguage language) {
  return WideFromUtf8(ProductCaption(language));
}

std::wstring WindowTextW(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) {
    return {};
  }
  // One extra character holds the terminator. GetWindowTextLengthW may overestimate, so the string
  // is cut to the number actually copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

std::wstring DlgItemTextW(HWND dialog, int id) {
  const HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? WindowTextW(control) : std::wstring();
}

void SetDlgItemUiText(HWND dialog, int id, int baseId, UiLanguage language) {
  SetDlgItemTextW(dialog, id, UiTextW(baseId, language).c_str());
}

HINSTANCE ResourceModule() {
  return GetModuleHandleW(nullptr);
}

}  // namespace tbr::win

#pragma once

#include <windows.h>

#include <string>

#include "app/ui_language.h"

namespace tbr::win {

// LoadUiString as UTF-16, for the Win32 calls.
std::wstring UiTextW(int baseId, UiLanguage language);
std::wstring UiCaptionW(UiLanguage language);

// A window's or a dialog control's text.
std::wstring WindowTextW(HWND window);
std::wstring DlgItemTextW(HWND dialog, int id);
void SetDlgItemUiText(HWND dialog, int id, int baseId, UiLanguage language);

// The module whose resources the dialogs come from (the program's own file).
HINSTANCE ResourceModule();

}  // namespace tbr::win

#pragma once

#include <windows.h>

namespace tbr::win {

// The outer width `window` needs to show its whole title in its title bar: the text in
// the caption font, the icon, the caption buttons its style gives and the frame.
int TitleBarWidth(HWND window);

// Widens `window` until its whole title shows, its controls moved by half the gain so
// that they stay centred; returns by how many pixels they moved (0: it was wide enough).
int WidenForTitle(HWND window);

}  // namespace tbr::win

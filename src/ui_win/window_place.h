#pragma once

#include <windows.h>

namespace tbr::win {

// Moves `window` so that it is centred over `over`, or on the work area of the screen
// when `over` is nullptr.
void CentreWindow(HWND window, HWND over = nullptr);

}  // namespace tbr::win

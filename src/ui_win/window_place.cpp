/*
 * Centres a window over another one or the work area, and leaves it where it is when either
 * rectangle cannot be read.
 */
#include "ui_win/window_place.h"

namespace tbr::win {

void CentreWindow(HWND window, HWND over) {
  RECT area{};
  RECT rect{};
  const bool haveArea = over != nullptr
                            ? GetWindowRect(over, &area) != FALSE
                            : SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) != FALSE;
  if (!haveArea || !GetWindowRect(window, &rect)) {
    return;
  }
  // A 400-pixel window on an area from 0 to 1920 gets x = 760.
  const int x = area.left + ((area.right - area.left) - (rect.right - rect.left)) / 2;
  const int y = area.top + ((area.bottom - area.top) - (rect.bottom - rect.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tbr::win

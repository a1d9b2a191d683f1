/*
 * Measures the width a window needs for its title and widens the window when it is narrower.
 * WidenForTitle compares the current outer width with the sum from TitleBarWidth, then moves the
 * child controls to match the gain. Title and style are read from the window itself, so both must
 * be set before the call.
 */
#include "ui_win/title_width.h"

#include "ui_win/win_text.h"

namespace tbr::win {
namespace {

// Between the icon, the text and the buttons, as the title bar leaves room.
constexpr int kTitleGapPixels = 16;

int CaptionTextWidth(const std::wstring& text) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // Without the caption font's metrics the text counts as 0 wide, so only the icon, buttons, frame
  // and gaps are allowed for.
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return 0;
  }
  const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  // A font must not be deleted while a device context still has it selected, so the old one goes
  // back first.
  if (old != nullptr) {
    SelectObject(dc, old);
  }
  ReleaseDC(nullptr, dc);
  if (font != nullptr) {
    DeleteObject(font);
  }
  return static_cast<int>(extent.cx);
}

// Moves the window's own controls (not theirs) right by `shift` pixels.
void MoveControls(HWND window, int shift) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT place{};
    GetWindowRect(child, &place);
    // GetWindowRect gives screen coordinates, but SetWindowPos places a child relative to its
    // parent's client area. The 2 converts both corners of the rectangle.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(child, nullptr, place.left + shift, place.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

}  // namespace

int TitleBarWidth(HWND window) {
  const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  int buttons = (style & WS_SYSMENU) != 0 ? 1 : 0;
  // Either box makes the title bar draw both buttons, so a style with WS_SYSMENU and only
  // WS_MINIMIZEBOX counts 3.
  if ((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0) {
    buttons += 2;
  }
  return CaptionTextWidth(WindowTextW(window)) + GetSystemMetrics(SM_CXSMICON) +
         buttons * GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFIXEDFRAME) +
         2 * kTitleGapPixels;
}

int WidenForTitle(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  const int width = outer.right - outer.left;
  const int needed = TitleBarWidth(window);
  if (needed <= width) {
    return 0;
  }
  SetWindowPos(window, nullptr, 0, 0, needed, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Integer half: from 400 to 461 pixels the controls move by 30.
  const int shift = (needed - width) / 2;
  MoveControls(window, shift);
  return shift;
}

}  // namespace tbr::win

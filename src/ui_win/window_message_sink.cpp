/*
 * Loads the window handle once per post, so the null test and PostMessageW use the same value.
 */
#include "ui_win/window_message_sink.h"

namespace tbr::win {

void WindowMessageSink::Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
  if (const HWND window = window_.load()) {
    PostMessageW(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
  }
}

}  // namespace tbr::win

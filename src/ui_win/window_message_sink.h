#pragma once

#include <windows.h>

#include <atomic>

#include "common/message_sink.h"

namespace tbr::win {

// The MessageSink of the Windows desktop application: Post, from any thread, posts the
// message to the window (PostMessageW), which handles it on its UI thread. Before a
// window is attached, and after it is detached, posts are dropped.
class WindowMessageSink : public MessageSink {
 public:
  void Attach(HWND window) { window_.store(window); }
  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

 private:
  std::atomic<HWND> window_{nullptr};
};

}  // namespace tbr::win

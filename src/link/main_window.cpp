/*
 * Holds one process-wide sink pointer, not owned, and posts link notifications to it; without a
 * sink they are dropped.
 */
#include "link/main_window.h"

#include <atomic>

namespace tbr {

namespace {
std::atomic<MessageSink*> gMainWindow{nullptr};
}  // namespace

void RegisterMainWindow(MessageSink* sink) {
  gMainWindow.store(sink);
}

MessageSink* RegisteredMainWindow() {
  return gMainWindow.load();
}

void NotifyMainWindow(int code, int value) {
  // Loaded once, so the pointer tested is the pointer called.
  if (MessageSink* sink = gMainWindow.load()) {
    sink->Post(kMsgLinkNotification, code, value);
  }
}

}  // namespace tbr

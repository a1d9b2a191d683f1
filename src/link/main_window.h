#pragma once

#include "common/message_sink.h"

namespace tbr {

// Where the link's notifications go: the application registers its main window's sink
// once it exists and unregisters it (nullptr) before the sink is destroyed. The sink
// must stay valid while any link is open.
void RegisterMainWindow(MessageSink* sink);
MessageSink* RegisteredMainWindow();

// The link's default NotifyCallback: posts kMsgLinkNotification (code, value) to the
// registered main window, if any. Never blocks the caller.
void NotifyMainWindow(int code, int value);

}  // namespace tbr

#pragma once

#include <cstddef>
#include <string>

#include "recording/conversation_event.h"

namespace tbr {

// A recording is JSON lines: the header object, then one object per event. Every value
// is a string or a non-negative integer, so the reader can be strict.
//
//   {"format":"tbr5400kd-conversation","version":1,"program":"tbr5400kd-cli 1.0.0",
//    "vendorId":4617,"productIdNormal":1,"productIdUpdate":2,"inputReportLength":65,
//    "outputReportLength":65}
//   {"t":1520,"conn":1,"event":"open","vendorId":4617,"productId":1,"inputLength":65,
//    "outputLength":65,"reportId":0}
//   {"t":1610,"conn":1,"event":"out","data":"0081..."}
//   {"t":2230,"conn":1,"event":"in","data":"0083..."}
//   {"t":9001,"conn":1,"event":"write-failed","result":"timeout"}
//   {"t":9100,"conn":1,"event":"gone"}          (also "read-error", "close")
//   {"t":9200,"conn":0,"event":"depart","vendorId":4617,"productId":1,...}  (also "arrive":
//    what the host's enumerations found appearing and vanishing, on no connection)

// Room for the longest event line, with its line end.
inline constexpr std::size_t kConversationLineCapacity = 2 * kMaxConversationReport + 256;

// Writes `event` as one line (with '\n') into `line`, which has kConversationLineCapacity
// bytes; returns its length. Allocates nothing, so it is written by hand and not with the
// JSON library: it runs on the I/O path for every report.
std::size_t FormatConversationEvent(const ConversationEvent& event, char* line);

// The header line, with '\n'.
std::string FormatConversationHeader(const ConversationHeader& header);

const char* ConversationEventName(ConversationEventKind kind);
const char* WriteResultName(HidIoResult result);

}  // namespace tbr

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/conversation_event.h"

namespace tbr {

// A recording is outside data: the reader takes only what the recorder writes and
// refuses anything else with one line that says where and why.
inline constexpr std::uint64_t kMaxConversationFileBytes = 64ull * 1024 * 1024;
inline constexpr std::size_t kMaxConversationLineBytes = 4096;
inline constexpr std::size_t kMaxConversationEvents = 1000000;

struct RecordedConversation {
  struct Event {
    std::size_t number = 0;  // 1 for the first event (the line after the header)
    std::uint64_t micros = 0;
    std::uint32_t connection = 0;
    ConversationEventKind kind = ConversationEventKind::kOpen;
    // kOut: what the write gave (from a "write-failed" line after it; kOk without one).
    HidIoResult result = HidIoResult::kOk;
    // kOpen: the interface.
    HidInterfaceInfo interface;
    // kIn, kOut: the report in `data`.
    std::size_t dataOffset = 0;
    std::size_t length = 0;
  };

  ConversationHeader header;
  std::vector<Event> events;  // "write-failed" lines are folded into their "out"
  std::vector<std::uint8_t> data;

  std::span<const std::uint8_t> Report(const Event& event) const {
    return std::span(data).subspan(event.dataOffset, event.length);
  }
};

// The recording in `text`, or nothing with `error` set: a line that is not one of the
// format's objects, a report whose length is not its connection's, an event on a
// connection that never opened or was closed, another format version, a recording that
// holds only the newest events of a conversation, more than kMaxConversationEvents.
std::optional<RecordedConversation> ParseConversation(std::string_view text, std::string& error);

// The same for a file (UTF-8 path) of at most kMaxConversationFileBytes.
std::optional<RecordedConversation> ReadConversationFile(const std::string& path,
                                                         std::string& error);

}  // namespace tbr

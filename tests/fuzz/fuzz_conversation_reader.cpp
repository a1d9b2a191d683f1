// libFuzzer target: ParseConversation on arbitrary bytes (a recording is a file a user
// sends in, or one that --replay is given), then a replay backend over what it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "recording/conversation_reader.h"
#include "recording/replay_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto conversation = tbr::ParseConversation(text, error);
  if (!conversation) {
    if (error.empty())
      std::abort();  // every refusal says why
    return 0;
  }
  // Every report lies inside the data and has its connection's length.
  for (const auto& event : conversation->events) {
    if (event.dataOffset + event.length > conversation->data.size() ||
        event.length > tbr::kMaxConversationReport)
      std::abort();
  }
  tbr::ReplayBackend replay(std::move(*conversation));
  for (const tbr::HidInterfaceInfo& info : replay.Enumerate()) {
    if (auto connection = replay.Open(info, nullptr)) {
      std::uint8_t report[tbr::kMaxConversationReport] = {};
      const std::size_t length =
          static_cast<std::size_t>(info.inputReportByteLength) <= sizeof report
              ? static_cast<std::size_t>(info.inputReportByteLength)
              : sizeof report;
      connection->Read(std::span(report, length), 0);
    }
  }
  return 0;
}

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "common/message_sink.h"

namespace tbr::cli {

struct QueuedMessage {
  std::uint32_t message = 0;
  std::intptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// The command-line tool's MessageSink: worker threads post, the main thread takes the
// messages in order and hands them to the controller, as a window's message loop would.
class MessageQueue final : public MessageSink {
 public:
  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;
  // The oldest message, waiting at most `timeout` for one.
  std::optional<QueuedMessage> Take(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<QueuedMessage> messages_;
};

}  // namespace tbr::cli

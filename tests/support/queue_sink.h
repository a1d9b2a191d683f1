#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "common/message_sink.h"

namespace tbr::test {

// The UI thread's queue: workers post, the test thread takes each message and hands it
// to the controller, as a window's event loop would.
class QueueSink final : public MessageSink {
 public:
  struct Message {
    std::uint32_t message;
    std::intptr_t wParam;
  };

  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;
  // The next message; false when nothing arrives within `bound` (only a hang).
  bool Take(Message* out, std::chrono::milliseconds bound = std::chrono::seconds(10));
  // The overall percentages posted so far.
  std::vector<std::intptr_t> Progress() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message> queue_;
  std::vector<std::intptr_t> progress_;
};

}  // namespace tbr::test

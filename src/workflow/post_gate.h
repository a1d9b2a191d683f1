#pragma once

#include <cstdint>
#include <mutex>

#include "common/message_sink.h"

namespace tbr {

// A MessageSink that can be closed. Worker threads post through a shared gate, so that
// once its owner has closed it nothing reaches the sink, even from a worker that was
// abandoned at its stop time-out and outlives the sink.
class PostGate : public MessageSink {
 public:
  explicit PostGate(MessageSink* sink) : sink_(sink) {}

  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override {
    std::lock_guard lock(mutex_);
    if (sink_ != nullptr)
      sink_->Post(message, wParam, lParam);
  }
  // Waits for a post in progress; none reaches the sink afterwards.
  void Close() {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
  }

 private:
  std::mutex mutex_;
  MessageSink* sink_;
};

}  // namespace tbr

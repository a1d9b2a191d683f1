#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/manual_reset_event.h"

namespace tbr {

class MessageSink;

// Posts `message` to a sink every `interval` from a thread of its own until stopped: a
// clock for a controller that has no timer of its own on its view's thread. Stop (or
// the destructor) wakes the thread at once and joins it.
class TickSource {
 public:
  TickSource() = default;
  ~TickSource() { Stop(); }
  TickSource(const TickSource&) = delete;
  TickSource& operator=(const TickSource&) = delete;

  // Starts ticking (stopping any earlier ticks first). `sink` is shared so that a sink
  // closed by its owner (a PostGate) stays valid for the thread.
  void Start(std::shared_ptr<MessageSink> sink, std::uint32_t message,
             std::chrono::milliseconds interval);
  void Stop();

 private:
  ManualResetEvent stop_;
  std::thread thread_;
};

}  // namespace tbr

/*
 * Posts a message at a fixed interval from its own thread, with one event as both pacer and stop
 * signal.
 */
#include "workflow/tick_source.h"

#include "common/message_sink.h"

namespace tbr {

void TickSource::Start(std::shared_ptr<MessageSink> sink, std::uint32_t message,
                       std::chrono::milliseconds interval) {
  Stop();
  // Stop left the event set, which would end the new loop at once.
  stop_.Reset();
  thread_ = std::thread([this, sink = std::move(sink), message, interval] {
    while (!stop_.WaitFor(interval))
      sink->Post(message, 0, 0);
  });
}

void TickSource::Stop() {
  stop_.Set();
  if (thread_.joinable())
    thread_.join();
}

}  // namespace tbr

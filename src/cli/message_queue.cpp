/*
 * A mutex-guarded deque carries messages from posting threads to a taker that sleeps on a
 * condition variable until one arrives or its time is up.
 */
#include "cli/message_queue.h"

namespace tbr::cli {

void MessageQueue::Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back({message, wParam, lParam});
  }
  posted_.notify_one();
}

std::optional<QueuedMessage> MessageQueue::Take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is checked under the lock before and after sleeping, so an earlier message
  // returns at once and a spurious wake keeps waiting.
  if (!posted_.wait_for(lock, timeout, [this] { return !messages_.empty(); }))
    return std::nullopt;
  QueuedMessage m = messages_.front();
  messages_.pop_front();
  return m;
}

}  // namespace tbr::cli

/*
 * Stores messages posted from other threads behind a mutex and lets a test thread wait for them on
 * a condition variable. One sink keeps its messages until they are taken all at once; the other
 * hands them out singly in posting order and keeps a separate history of progress values. Post
 * adds under the lock and notifies after releasing it, so a woken waiter need not block on the
 * poster.
 */
#include "queue_sink.h"
#include "recording_sink.h"

namespace tbr::test {

void RecordingSink::Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
  {
    std::lock_guard hold(mutex_);
    posted_.push_back({message, wParam, lParam});
  }
  changed_.notify_all();
}

std::vector<Posted> RecordingSink::All() const {
  std::lock_guard hold(mutex_);
  return posted_;
}

std::vector<Posted> RecordingSink::Take() {
  std::lock_guard hold(mutex_);
  std::vector<Posted> taken;
  taken.swap(posted_);
  return taken;
}

std::vector<std::intptr_t> RecordingSink::Values(std::uint32_t message) const {
  std::lock_guard hold(mutex_);
  std::vector<std::intptr_t> values;
  for (const Posted& p : posted_) {
    if (p.message == message) {
      values.push_back(p.wParam);
    }
  }
  return values;
}

// Counts afresh on each wake-up, so posts made before the call count too, but those removed by
// Take() do not.
bool RecordingSink::WaitFor(std::uint32_t message, std::size_t count,
                            std::chrono::milliseconds bound) {
  std::unique_lock hold(mutex_);
  return changed_.wait_for(hold, bound, [&] {
    std::size_t n = 0;
    for (const Posted& p : posted_) {
      n += p.message == message ? 1 : 0;
    }
    return n >= count;
  });
}

// The lParam is dropped. Progress values go to both containers, so Progress() still has them after
// Take() has emptied the queue.
void QueueSink::Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t) {
  {
    std::lock_guard hold(mutex_);
    if (message == kMsgUpdateProgress) {
      progress_.push_back(wParam);
    }
    queue_.push_back({message, wParam});
  }
  changed_.notify_all();
}

bool QueueSink::Take(Message* out, std::chrono::milliseconds bound) {
  std::unique_lock hold(mutex_);
  if (!changed_.wait_for(hold, bound, [&] { return !queue_.empty(); })) {
    return false;
  }
  *out = queue_.front();
  queue_.pop_front();
  return true;
}

std::vector<std::intptr_t> QueueSink::Progress() const {
  std::lock_guard hold(mutex_);
  return progress_;
}

}  // namespace tbr::test

/*
 * Keeps one flag under a mutex and wakes every waiting thread through a condition variable when it
 * is set.
 */
#include "common/manual_reset_event.h"

namespace tbr {

void ManualResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

void ManualResetEvent::Wait() {
  std::unique_lock lock(mutex_);
  // Testing the flag covers a Set() made before the wait and spurious wake-ups.
  changed_.wait(lock, [this] { return signalled_; });
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return signalled_; });
}

}  // namespace tbr

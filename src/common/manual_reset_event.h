#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tbr {

// An event that stays signalled until Reset(), like a manual-reset event on other
// platforms. Every wait is bounded or wakeable.
class ManualResetEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  void Wait();
  // Returns true when the event was signalled within the time-out.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace tbr

#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace tbr::sim {

using SimMillis = std::chrono::milliseconds;

// The device's own sense of time: mode-switch delays, closing delays and report pacing
// are measured on it. Tests inject a manual clock so that nothing waits real time.
class SimClock {
 public:
  using Listener = std::function<void()>;
  virtual ~SimClock() = default;

  virtual SimMillis Now() const = 0;
  // The real moment at which the clock reads `t`, or nothing for a clock that only
  // moves when it is told to (waiters then sleep until an advance wakes them).
  virtual std::optional<std::chrono::steady_clock::time_point> RealTimeAt(SimMillis t) const = 0;
  // Listeners run after every explicit advance, on the advancing thread.
  virtual int Subscribe(Listener listener) = 0;
  virtual void Unsubscribe(int token) = 0;
};

// Follows the machine's steady clock from its construction on.
class SteadySimClock final : public SimClock {
 public:
  SteadySimClock();
  SimMillis Now() const override;
  std::optional<std::chrono::steady_clock::time_point> RealTimeAt(SimMillis t) const override;
  int Subscribe(Listener) override { return 0; }
  void Unsubscribe(int) override {}

 private:
  std::chrono::steady_clock::time_point start_;
};

// Stands still until Advance: deterministic delays and pacing for tests.
class ManualSimClock final : public SimClock {
 public:
  SimMillis Now() const override;
  std::optional<std::chrono::steady_clock::time_point> RealTimeAt(SimMillis) const override {
    return std::nullopt;
  }
  int Subscribe(Listener listener) override;
  void Unsubscribe(int token) override;

  void Advance(SimMillis step);

 private:
  mutable std::mutex mutex_;
  // Held while listeners run, so that Unsubscribe returns only when its listener is done.
  std::mutex dispatchMutex_;
  SimMillis now_{0};
  int nextToken_ = 1;
  std::map<int, Listener> listeners_;
};

}  // namespace tbr::sim

/*
 * Provides simulated time, either from the steady clock or moved by hand. Advance changes the
 * manual time first and then runs the listeners, so they already see the new time.
 */
#include "sim/sim_clock.h"

#include <vector>

namespace tbr::sim {

SteadySimClock::SteadySimClock() : start_(std::chrono::steady_clock::now()) {}

SimMillis SteadySimClock::Now() const {
  return std::chrono::duration_cast<SimMillis>(std::chrono::steady_clock::now() - start_);
}

std::optional<std::chrono::steady_clock::time_point> SteadySimClock::RealTimeAt(SimMillis t) const {
  return start_ + t;
}

SimMillis ManualSimClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

int ManualSimClock::Subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  const int token = nextToken_++;
  listeners_.emplace(token, std::move(listener));
  return token;
}

void ManualSimClock::Unsubscribe(int token) {
  // Waits for a running dispatch to finish. A listener must therefore not call Unsubscribe or
  // Advance itself, as its thread already holds this mutex.
  std::lock_guard dispatch(dispatchMutex_);
  std::lock_guard lock(mutex_);
  listeners_.erase(token);
}

void ManualSimClock::Advance(SimMillis step) {
  std::lock_guard dispatch(dispatchMutex_);
  std::vector<Listener> toCall;
  {
    std::lock_guard lock(mutex_);
    now_ += step;
    // Dispatch works on copies, so a listener subscribed meanwhile is first called at the next
    // advance.
    for (const auto& [token, listener] : listeners_) {
      toCall.push_back(listener);
    }
  }
  // Called without the clock's lock: listeners take their device's lock.
  for (const auto& listener : toCall) {
    listener();
  }
}

}  // namespace tbr::sim

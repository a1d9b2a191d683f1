#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/message_sink.h"

namespace tbr {

// Keeps every posted message; tests wait for a number of them with a bound that only a
// failing test reaches.
class RecordingSink : public MessageSink {
 public:
  struct Posted {
    std::uint32_t message;
    std::intptr_t wParam;
    bool operator==(const Posted&) const = default;
  };

  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back({message, wParam});
    }
    changed_.notify_all();
  }

  // The wParams of every post of `message` so far.
  std::vector<std::intptr_t> Values(std::uint32_t message) const {
    std::lock_guard lock(mutex_);
    std::vector<std::intptr_t> values;
    for (const Posted& p : posted_) {
      if (p.message == message)
        values.push_back(p.wParam);
    }
    return values;
  }

  // True once `count` posts of `message` have arrived.
  bool WaitFor(std::uint32_t message, std::size_t count,
               std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] {
      std::size_t n = 0;
      for (const Posted& p : posted_)
        n += p.message == message ? 1 : 0;
      return n >= count;
    });
  }

  std::vector<Posted> All() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Posted> posted_;
};

}  // namespace tbr

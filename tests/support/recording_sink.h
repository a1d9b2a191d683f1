#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/message_sink.h"

namespace tbr::test {

struct Posted {
  std::uint32_t message;
  std::intptr_t wParam;
  std::intptr_t lParam = 0;
  bool operator==(const Posted&) const = default;
};

// A window that keeps every message posted to it; tests wait for a number of them with a
// bound that only a failing test reaches.
class RecordingSink final : public MessageSink {
 public:
  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

  std::vector<Posted> All() const;
  // Every message so far; the sink is empty afterwards.
  std::vector<Posted> Take();
  // The wParams of every post of `message` so far.
  std::vector<std::intptr_t> Values(std::uint32_t message) const;
  // True once `count` posts of `message` have arrived.
  bool WaitFor(std::uint32_t message, std::size_t count,
               std::chrono::milliseconds bound = std::chrono::seconds(10));

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Posted> posted_;
};

}  // namespace tbr::test

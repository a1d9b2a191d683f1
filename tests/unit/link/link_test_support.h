/*
 * Collects posted messages under a mutex, so one thread can post while another fetches them and
 * compares them by value.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/message_sink.h"

namespace tbr::test {

struct Posted {
  std::uint32_t message;
  std::intptr_t wParam;
  std::intptr_t lParam;
  bool operator==(const Posted&) const = default;
};

// A main window that records what the link posts to it.
class RecordingSink final : public MessageSink {
 public:
  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override {
    std::lock_guard hold(mutex_);
    posted_.push_back({message, wParam, lParam});
  }
  // The swap hands over the messages in posting order and empties the list, so no message is
  // returned twice.
  std::vector<Posted> Take() {
    std::lock_guard hold(mutex_);
    std::vector<Posted> taken;
    taken.swap(posted_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<Posted> posted_;
};

}  // namespace tbr::test

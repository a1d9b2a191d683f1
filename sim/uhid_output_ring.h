#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tbr::sim {

// The output reports the uhid reader has taken off /dev/uhid and the model has not yet:
// one producer, one consumer, no lock, so that the reader never waits for the thread
// that feeds the model, and no allocation once it is built.
class UhidOutputRing {
 public:
  // Bytes kept of each report: the report-ID byte and one whole 64-byte report.
  static constexpr std::size_t kKeptBytes = 65;
  struct Entry {
    std::array<std::uint8_t, kKeptBytes> bytes{};
    std::size_t size = 0;  // as the kernel delivered it (bytes beyond kKeptBytes are not kept)
    std::chrono::steady_clock::time_point arrived;

    std::span<const std::uint8_t> Kept() const {
      return std::span(bytes).first(std::min(size, kKeptBytes));
    }
  };

  // `capacity` is rounded up to a power of two.
  explicit UhidOutputRing(std::size_t capacity) : mask_(std::bit_ceil(capacity) - 1) {
    entries_ = std::make_unique<Entry[]>(mask_ + 1);
  }

  // Producer side. False (and nothing kept) when the ring is full.
  bool Push(std::span<const std::uint8_t> report, std::chrono::steady_clock::time_point arrived) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) > mask_)
      return false;
    Entry& entry = entries_[tail & mask_];
    entry.size = report.size();
    std::copy_n(report.begin(), std::min(report.size(), kKeptBytes), entry.bytes.begin());
    entry.arrived = arrived;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer side. False when the ring is empty.
  bool Pop(Entry* out) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
      return false;
    *out = entries_[head & mask_];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // How many entries wait; exact on either side's own thread when the other is idle.
  std::size_t Size() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
  }

  // Consumer side, while no producer runs: drops what is left.
  void Clear() { head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  const std::size_t mask_;
  std::unique_ptr<Entry[]> entries_;
  std::atomic<std::size_t> head_{0};  // next entry to pop; written by the consumer only
  std::atomic<std::size_t> tail_{0};  // next entry to fill; written by the producer only
};

}  // namespace tbr::sim

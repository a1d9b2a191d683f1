/*
 * Checks a bounded ring that hands output reports from one thread to another. Each report carries
 * its own number in its first four bytes, low byte first, and 0xEE in the rest, so a popped entry
 * shows both its place in the order and whether its tail arrived. Two tests run on a single thread
 * and check capacity, order and kept size; the last runs a producer against the test thread.
 */
#include "sim/uhid_output_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace tbr::sim {
namespace {

std::vector<std::uint8_t> Numbered(std::uint32_t n, std::size_t size) {
  std::vector<std::uint8_t> report(size, 0xEE);
  for (std::size_t i = 0; i < 4 && i < size; ++i)
    report[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return report;
}

// Reads four bytes without looking at entry.size, so it suits reports of at least four bytes.
std::uint32_t NumberOf(const UhidOutputRing::Entry& entry) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>(entry.bytes[i]) << (8 * i);
  return n;
}

TEST(UhidOutputRing, KeepsOrderRefusesWhenFullAndClears) {
  UhidOutputRing ring(3);  // rounded up to 4
  const auto now = std::chrono::steady_clock::now();
  for (std::uint32_t n = 0; n < 4; ++n)
    EXPECT_TRUE(ring.Push(Numbered(n, 65), now));
  EXPECT_FALSE(ring.Push(Numbered(4, 65), now)) << "a full ring must refuse, not overwrite";
  EXPECT_EQ(ring.Size(), 4u);

  UhidOutputRing::Entry entry;
  ASSERT_TRUE(ring.Pop(&entry));
  EXPECT_EQ(NumberOf(entry), 0u);
  // The pop freed one slot, so the number refused above now fits, and the loop below reads across
  // the wrap-around.
  EXPECT_TRUE(ring.Push(Numbered(4, 65), now));
  for (std::uint32_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE(ring.Pop(&entry));
    EXPECT_EQ(NumberOf(entry), n);
  }
  EXPECT_FALSE(ring.Pop(&entry));

  ring.Push(Numbered(9, 65), now);
  ring.Clear();
  EXPECT_EQ(ring.Size(), 0u);
  EXPECT_FALSE(ring.Pop(&entry));
}

TEST(UhidOutputRing, KeepsTheDeliveredSizeButAtMostOneReportOfBytes) {
  UhidOutputRing ring(4);
  const auto now = std::chrono::steady_clock::now();
  ring.Push(Numbered(1, 10), now);
  ring.Push(Numbered(2, 300), now);
  UhidOutputRing::Entry entry;
  ASSERT_TRUE(ring.Pop(&entry));
  EXPECT_EQ(entry.size, 10u);
  EXPECT_EQ(entry.Kept().size(), 10u);
  ASSERT_TRUE(ring.Pop(&entry));
  EXPECT_EQ(entry.size, 300u);
  EXPECT_EQ(entry.Kept().size(), UhidOutputRing::kKeptBytes);
  EXPECT_EQ(entry.Kept().back(), 0xEE);
}

// One thread fills while another empties, wrapping around many times: every report
// arrives once, whole and in order (and ThreadSanitizer sees the hand-over).
TEST(UhidOutputRing, HandsReportsFromOneThreadToAnotherInOrder) {
  constexpr std::uint32_t kCount = 20000;
  UhidOutputRing ring(8);
  std::thread producer([&] {
    for (std::uint32_t n = 0; n < kCount; ++n) {
      const auto report = Numbered(n, 65);
      // A refused report is offered again until it fits; moving on would leave a gap in the
      // numbers.
      while (!ring.Push(report, std::chrono::steady_clock::now()))
        std::this_thread::yield();
    }
  });
  std::uint32_t expected = 0;
  bool whole = true;
  UhidOutputRing::Entry entry;
  while (expected < kCount) {
    if (!ring.Pop(&entry)) {
      std::this_thread::yield();
      continue;
    }
    // The mismatch goes into a flag because an ASSERT would return with the producer still
    // joinable, and destroying such a std::thread ends the process.
    if (NumberOf(entry) != expected || entry.size != 65 || entry.bytes[64] != 0xEE)
      whole = false;
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(whole);
  EXPECT_EQ(ring.Size(), 0u);
}

}  // namespace
}  // namespace tbr::sim

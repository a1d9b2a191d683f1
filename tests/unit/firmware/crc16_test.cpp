/*
 * Checks Crc16 against known results and against a slow bit-by-bit reference, and shows that a
 * checksum can be computed in pieces. The reference shares no code with the function under test,
 * so agreement over many lengths and start offsets is real evidence.
 */
#include "firmware/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tbr {
namespace {

// Straight from the definition, one bit at a time.
std::uint16_t BitwiseCrc(const std::vector<std::uint8_t>& bytes) {
  // Starts from all ones and inverts at the end, so empty input gives 0, the same value as the
  // seed that means a fresh start.
  std::uint16_t r = 0xFFFF;
  for (std::uint8_t b : bytes) {
    r = static_cast<std::uint16_t>(r ^ (b << 8));
    for (int i = 0; i < 8; ++i) {
      r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
    }
  }
  return static_cast<std::uint16_t>(~r);
}

TEST(Crc16, KnownValues) {
  constexpr std::string_view kCheck = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kCheck.data());
  EXPECT_EQ(Crc16(bytes, kCheck.size()), 0xD64E);
  EXPECT_EQ(Crc16(bytes, kCheck.size(), 0), 0xD64E);
  EXPECT_EQ(Crc16(bytes, 0), 0x0000);
  EXPECT_EQ(Crc16(nullptr, 0, 0x1234), 0x1234);
}

TEST(Crc16, SeedContinuesAnEarlierResult) {
  constexpr std::string_view kCheck = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kCheck.data());
  for (std::size_t split = 0; split <= kCheck.size(); ++split) {
    // Feeds the finished checksum of the first part in as the seed for the rest; splits 0 and 9
    // make one part empty.
    EXPECT_EQ(Crc16(bytes + split, kCheck.size() - split, Crc16(bytes, split)), 0xD64E) << split;
  }
}

// Every length around the eight-byte steps and every alignment agrees with the definition.
TEST(Crc16, MatchesTheBitwiseDefinitionForAllLengthsAndAlignments) {
  std::vector<std::uint8_t> data(300);
  // A fixed starting value makes the bytes the same on each run, so a failure can be repeated.
  std::uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245 + 12345;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t length = 0; start + length <= 80; ++length) {
      const std::vector<std::uint8_t> part(data.begin() + start, data.begin() + start + length);
      ASSERT_EQ(Crc16(data.data() + start, length), BitwiseCrc(part)) << start << "+" << length;
    }
  }
  EXPECT_EQ(Crc16(data), BitwiseCrc(data));
}

}  // namespace
}  // namespace tbr

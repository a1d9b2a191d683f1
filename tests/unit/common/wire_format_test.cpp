/*
 * Checks the byte layout of frame headers, the bounds of the little-endian accessors and the
 * parsing of notifications. Expected bytes are written out by hand, so an error made the same way
 * in reading and writing would still show. Input that is too short must yield an empty result or
 * false and leave the buffer as it was.
 */
#include "common/wire_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tbr {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

TEST(WireFormat, HeaderFieldsTravelLittleEndianInTheirPlaces) {
  // The ninth byte is a sentinel: it must still be 0xEE after the eight header bytes are written.
  Bytes frame(9, 0xEE);
  ASSERT_TRUE((RequestHeader{FrameKind::kSet, 0x0913, 2, 9, 0, 1}.WriteTo(frame)));
  EXPECT_THAT(frame, ElementsAre(0x00, 0x13, 0x09, 0x02, 0x09, 0x00, 0x01, 0x00, 0xEE));

  // The last two bytes, 10 01, read as 0x0110 = 272, so the announced frame size is 280 with the
  // header.
  const Bytes answer = {0x03, 0x06, 0x00, 0x21, 0xFE, 0x07, 0x10, 0x01};
  const std::optional<ResponseHeader> h = ResponseHeader::ReadFrom(answer);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->Is(FrameKind::kGetReply));
  EXPECT_EQ(h->code, 0x0006);
  EXPECT_EQ(h->param, 0x21);
  EXPECT_TRUE(IsSuccessStatus(h->status));
  EXPECT_EQ(h->statusDetail, 0x07);
  EXPECT_EQ(h->length, 0x0110);
  EXPECT_EQ(AnnouncedFrameSize(answer), 8u + 0x0110);
}

TEST(WireFormat, NothingIsReadOrWrittenOutsideTheBytes) {
  Bytes seven(7, 0xEE);
  EXPECT_FALSE(RequestHeader{}.WriteTo(seven));
  EXPECT_THAT(seven, ElementsAre(0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE));
  EXPECT_FALSE(ResponseHeader::ReadFrom(seven));
  EXPECT_FALSE(AnnouncedFrameSize(seven));

  Bytes four = {1, 2, 3, 4};
  constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(ReadLe16(four, 2), 0x0403);
  EXPECT_EQ(ReadLe32(four, 0), 0x04030201u);
  // Index 3 leaves one byte for a two-byte value. For the two huge indexes, adding 2 wraps around
  // to 0 or 1, so a plain at + 2 <= size check would let them through.
  for (const std::size_t at : {std::size_t{3}, std::size_t{4}, kFar - 1, kFar}) {
    SCOPED_TRACE(at);
    EXPECT_FALSE(ReadLe16(four, at));
    EXPECT_FALSE(WriteLe16(four, at, 0xFFFF));
  }
  for (const std::size_t at : {std::size_t{1}, kFar - 3}) {
    EXPECT_FALSE(ReadLe32(four, at));
    EXPECT_FALSE(WriteLe32(four, at, 0xFFFFFFFF));
  }
  EXPECT_THAT(four, ElementsAre(1, 2, 3, 4));
}

TEST(WireFormat, NotificationsCarryTheirValueOrAreDropped) {
  struct Case {
    Bytes fragment;
    std::optional<int> code;
    int value;
  };
  // Code 3 carries two bytes, high byte first, unlike the headers: 01 02 is 1 * 256 + 2 = 258.
  const Case cases[] = {
      {{1, 0x33}, 1, 0x33},
      {{2, 0xFF}, 2, 0xFF},
      {{3, 0x01, 0x02}, 3, 258},
      {{5, 9}, 5, 9},
      {{7, 0}, 7, 0},
      {{0, 1}, std::nullopt, 0},
      {{6, 1}, std::nullopt, 0},
      // Too short for the value it announces.
      {{3, 0x01}, std::nullopt, 0},
      {{1}, std::nullopt, 0},
      {{}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fragment));
    const std::optional<Notification> n = ParseNotification(c.fragment);
    ASSERT_EQ(n.has_value(), c.code.has_value());
    if (n) {
      EXPECT_EQ(n->code, *c.code);
      EXPECT_EQ(n->value, c.value);
    }
  }
}

}  // namespace
}  // namespace tbr

/*
 * Checks request frames built from an argument block and reply frames copied back into it, without
 * a device. Build and Apply share one block, so a test sets block positions, calls, then reads the
 * frame, the block or a buffer whose pointer it stored there. A header takes 8 bytes, with the
 * kind at 0, the code at 1 and 2, the param at 3, the status at 4 and the payload length at 6 and
 * 7, low bytes first. Raw requests skip the table rows.
 */
#include "commands/command_frames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "commands/command_rows.h"
#include "frames.h"
#include "link/result_code.h"

namespace tbr {
namespace {

using test::Bytes;
using test::Pattern;
using test::ResponseFrame;
using ::testing::ElementsAreArray;

class CommandFrames : public ::testing::Test {
 protected:
  // The largest frame is 8 + 65535 = 65543 bytes, so buffer space never stops a build here. The
  // 0xEE filler is no kind that these tests send, so it shows when a refused build wrote nothing.
  CommandFrames() : request_(131070, 0xEE) {}

  CommandArgs& A() { return args_; }

  // Builds the request of `number` and returns its bytes (empty on failure).
  Bytes Build(int number) {
    // FindCommandRow returns null for a number outside the table and neither helper checks for
    // that, so pass numbers from 0x00 to 0xA4.
    const BuiltRequest built = BuildRequestFrame(*FindCommandRow(number), A(), request_);
    lastBuild_ = built.result;
    return built.result == 0 ? Bytes(request_.begin(), request_.begin() + built.length) : Bytes{};
  }

  int Apply(int number, const Bytes& response) {
    return ApplyResponseFrame(*FindCommandRow(number), response, A());
  }

  CommandArgs args_{};
  Bytes request_;
  int lastBuild_ = 0;
};

// The worked examples, byte for byte.
TEST_F(CommandFrames, WorkedExampleRequests) {
  struct Case {
    int number;
    std::uint8_t a0;
    std::uint8_t a1;
    Bytes frame;
  };
  // In the 0x1F case a[0] = 2 becomes the param and a[1] = 0x40 the single payload byte, giving 9
  // bytes with length 1. The 0x02 and 0x08 cases set a[0] to 9 to show that it does not leak into
  // a param fixed at 0.
  const Case cases[] = {
      {0x01, 0, 0, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x01, 1, 0, {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {0x02, 9, 0, {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x08, 9, 0, {0x00, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x1F, 2, 0x40, {0x00, 0x13, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x40}},
      {0x20, 2, 0x40, {0x02, 0x13, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {0x0B, 0x21, 0, {0x02, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    args_[0] = c.a0;
    args_[1] = c.a1;
    EXPECT_THAT(Build(c.number), ElementsAreArray(c.frame));
  }
}

TEST_F(CommandFrames, WorkedExampleReplies) {
  EXPECT_EQ(Apply(0x01, ResponseFrame(1, 0x0001, 0, 0)), 0);

  EXPECT_EQ(Apply(0x02, ResponseFrame(3, 0x0001, 5, 0)), 0);
  EXPECT_EQ(args_[0], 5);

  args_[0] = 2;
  // The reply's param 0x99 differs from the requested 2 and the reply is still accepted; the value
  // comes from the payload.
  EXPECT_EQ(Apply(0x20, ResponseFrame(3, 0x0013, 0x99, 1, {0x40})), 0);
  EXPECT_EQ(args_[1], 0x40);

  args_[0] = 0x33;
  EXPECT_EQ(Apply(0x9B, ResponseFrame(3, 0x0B06, 7, 0)), 0);
  EXPECT_EQ(args_[1], 7);
  EXPECT_EQ(args_[0], 0x33);

  // A version text that fills its 16 bytes is still terminated.
  args_[20] = 0xAA;
  EXPECT_EQ(Apply(0x0B, ResponseFrame(3, 0x0006, 0, 16, Bytes(16, 'V'))), 0);
  EXPECT_EQ(Bytes(args_.bytes.begin() + 4, args_.bytes.begin() + 20), Bytes(16, 'V'));
  EXPECT_EQ(args_[20], 0);
}

// Any reply that does not answer the request leaves the whole block as it was.
TEST_F(CommandFrames, MismatchedRepliesReturnMinus12AndLeaveTheBlock) {
  struct Case {
    const char* what;
    int number;
    Bytes response;
  };
  // Kind, code and length must each match the row: 0x20 takes kind 3, code 0x0013 and exactly one
  // byte. Each case breaks one of these, except the last, which ends before the 8-byte header
  // does.
  const Case cases[] = {
      {"Get answered by a SetAck", 0x20, ResponseFrame(1, 0x0013, 0, 1, {0x40})},
      {"Set answered by a GetReply", 0x1F, ResponseFrame(3, 0x0013, 0, 0)},
      {"length one larger", 0x20, ResponseFrame(3, 0x0013, 0, 2, {0x40, 0x41})},
      {"code of another command", 0x20, ResponseFrame(3, 0x0014, 0, 1, {0x40})},
      {"a Notice", 0x20, ResponseFrame(4, 0x0013, 0, 1, {0x40})},
      {"0x98 SetAck without its byte", 0x98, ResponseFrame(1, 0x0B04, 0, 0)},
      {"0x99 SetAck without its byte", 0x99, ResponseFrame(1, 0x0B05, 0, 0)},
      {"text one short", 0x0B, ResponseFrame(3, 0x0006, 0, 15, Bytes(15, 'x'))},
      {"header cut short", 0x02, Bytes{3, 1, 0}},
  };
  for (std::size_t i = 0; i < args_.bytes.size(); ++i) {
    args_[i] = static_cast<std::uint8_t>(i * 7);
  }
  const auto before = args_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Apply(c.number, c.response), kResultWrongResponse);
    EXPECT_EQ(args_.bytes, before.bytes);
  }
}

TEST_F(CommandFrames, HeaderStatusIsSentExceptByTheZeroStatusCommands) {
  args_[args::kHeaderStatus] = 9;
  // at() throws on the empty frame of a failed build, where operator[] would read out of bounds.
  EXPECT_EQ(Build(0x01).at(4), 9);
  EXPECT_EQ(Build(0x3A).at(4), 9);
  for (int number : {0x56, 0x58, 0x5A, 0x5C, 0x5E, 0x6B}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(Build(number).at(4), 0);
  }
}

TEST_F(CommandFrames, RecordPayloadsGoInFrameOrder) {
  // With a[i] = i each frame byte names the block position it came from, so the skipped a[3] of
  // 0x7F is visible.
  for (std::size_t i = 0; i < args_.bytes.size(); ++i) {
    args_[i] = static_cast<std::uint8_t>(i);
  }
  // 0x7F: param a[0], status a[184], payload a[1..2] then a[4..5]
  EXPECT_THAT(Build(0x7F), ElementsAreArray(Bytes{0, 0x05, 0x08, 0, 184, 0, 4, 0, 1, 2, 4, 5}));
  // 0x2B: 181 bytes a[1..181]
  const Bytes frame = Build(0x2B);
  ASSERT_EQ(frame.size(), 8u + 181u);
  EXPECT_EQ(frame[6] | (frame[7] << 8), 181);
  EXPECT_EQ(Bytes(frame.begin() + 8, frame.end()), Pattern(181, 1));
}

// Positions that a reply does not name keep their values.
TEST_F(CommandFrames, RecordRepliesLeaveUnnamedPositionsAlone) {
  args_.bytes.fill(0xC5);
  // Payload bytes 0 to 105 go to a[0..105], a[106] and a[107] are skipped, and bytes 106 to 113
  // continue at a[108], shifted by two.
  ASSERT_EQ(Apply(0x74, ResponseFrame(3, 0x0700, 0, 160, Pattern(160, 0))), 0);
  EXPECT_EQ(Bytes(args_.bytes.begin(), args_.bytes.begin() + 106), Pattern(106, 0));
  EXPECT_EQ(args_[106], 0xC5);
  EXPECT_EQ(args_[107], 0xC5);
  EXPECT_EQ(Bytes(args_.bytes.begin() + 108, args_.bytes.begin() + 116), Pattern(8, 106));
  EXPECT_EQ(args_[116], 0xC5);

  args_.bytes.fill(0xC5);
  // Payload byte i is 0x10 + i. Byte 9 (0x19) stays at a[9], a[10] is skipped, and byte 10 (0x1A)
  // moves to a[11], so the last one, 0x1F, ends at a[16].
  ASSERT_EQ(Apply(0x92, ResponseFrame(3, 0x0A05, 0, 16, Pattern(16, 0x10))), 0);
  EXPECT_EQ(args_[9], 0x19);
  EXPECT_EQ(args_[10], 0xC5);
  EXPECT_EQ(args_[11], 0x1A);
  EXPECT_EQ(args_[16], 0x1F);
  EXPECT_EQ(args_[17], 0xC5);

  for (int number : {0x79, 0x7D}) {
    args_.bytes.fill(0xC5);
    args_[1] = 3;
    const CommandCode code = FindCommandRow(number)->code;
    ASSERT_EQ(Apply(number, ResponseFrame(3, code, 0, 2, {0x11, 0x22})), 0);
    EXPECT_EQ(args_[1], 3);
    EXPECT_EQ(args_[2], 0x22);
    EXPECT_EQ(args_[3], 0xC5);
  }

  args_.bytes.fill(0xC5);
  ASSERT_EQ(Apply(0x6D, ResponseFrame(3, 0x0301, 0, 180, Bytes(180, 'T'))), 0);
  EXPECT_EQ(args_[3], 0xC5);  // p[0..3] not copied
  EXPECT_EQ(Bytes(args_.bytes.begin() + 4, args_.bytes.begin() + 180), Bytes(176, 'T'));
  EXPECT_EQ(args_[180], 0);

  args_.bytes.fill(0xC5);
  // 76 payload bytes plus four terminators come to 80 positions, which matches a[80] being the one
  // that must keep its filler.
  ASSERT_EQ(Apply(0x0A, ResponseFrame(3, 0x0005, 0, 76, Bytes(76, 'x'))), 0);
  for (int terminator : {40, 45, 62, 79}) {
    EXPECT_EQ(args_[terminator], 0) << terminator;
  }
  EXPECT_EQ(args_[80], 0xC5);
}

TEST_F(CommandFrames, ReplyBufferCommandsWriteTheCallersArea) {
  // The buffer has no room to spare: bytes 1 to 58 of the 59-byte payload fill it exactly, while
  // the param 0x42 goes to a[0].
  Bytes buffer(58, 0xAB);
  StorePointer(A(), ReplyBufferView::kBuffer, buffer.data());
  ASSERT_EQ(Apply(0x73, ResponseFrame(3, 0x0402, 0x42, 59, Pattern(59, 0))), 0);
  EXPECT_EQ(args_[0], 0x42);
  EXPECT_EQ(args_[1], 0);
  EXPECT_EQ(buffer, Pattern(58, 1));

  Bytes big(1024, 0);
  StorePointer(A(), ReplyBufferView::kBuffer, big.data());
  ASSERT_EQ(Apply(0x68, ResponseFrame(3, 0x0204, 0, 1024, Bytes(1024, 0x5A))), 0);
  EXPECT_EQ(big, Bytes(1024, 0x5A));

  // Without a buffer nothing is built.
  StorePointer(A(), ReplyBufferView::kBuffer, static_cast<std::uint8_t*>(nullptr));
  EXPECT_TRUE(Build(0x69).empty());
  EXPECT_EQ(lastBuild_, kResultBadArguments);
}

TEST_F(CommandFrames, BlockWriteOfOneHundredBytes) {
  const Bytes data = Pattern(100, 0);
  BlockView::Fill(A(), 3, 0x12345678, 100, const_cast<std::uint8_t*>(data.data()));
  const Bytes frame = Build(0x76);
  // 8 header bytes, 4 of address, 2 of count and 100 of data make 114; the length field counts
  // what follows the header, 106.
  ASSERT_EQ(frame.size(), 114u);
  EXPECT_THAT(
      Bytes(frame.begin(), frame.begin() + 14),
      ElementsAreArray(Bytes{0x00, 0x00, 0x08, 3, 0, 0, 106, 0, 0x78, 0x56, 0x34, 0x12, 100, 0}));
  EXPECT_EQ(Bytes(frame.begin() + 14, frame.end()), data);
  EXPECT_EQ(Build(0x7A).at(2), 0x08);
  EXPECT_EQ(Build(0x7A).at(1), 0x02);
}

TEST_F(CommandFrames, BlockReadOfOneHundredBytes) {
  Bytes buffer(100, 0xEE);
  BlockView::Fill(A(), 1, 0x00000400, 100, buffer.data());
  EXPECT_THAT(Build(0x77),
              ElementsAreArray(Bytes{0x02, 0x00, 0x08, 1, 0, 0, 6, 0, 0x00, 0x04, 0, 0, 100, 0}));

  // The reply must hold 6 + count bytes. One byte short is refused before anything is copied, so
  // the caller's buffer keeps its filler.
  EXPECT_EQ(Apply(0x77, ResponseFrame(3, 0x0800, 0, 105, Pattern(105, 0))), kResultWrongResponse);
  EXPECT_EQ(buffer, Bytes(100, 0xEE));

  ASSERT_EQ(Apply(0x77, ResponseFrame(3, 0x0800, 0, 106, Pattern(106, 0))), 0);
  // The first 6 payload bytes are not data, so the buffer starts with the pattern value 6.
  EXPECT_EQ(buffer, Pattern(100, 6));
}

// A count whose `length` would wrap the 16-bit field is refused before anything is built.
TEST_F(CommandFrames, BlockTransfersRefuseACountAbove65529) {
  // 6 + 65530 = 65536 would wrap to 0, while 6 + 65529 = 65535 is the largest length that fits.
  // Reads are refused at the same count although their own request has just 6 payload bytes; their
  // reply would carry 6 + count.
  Bytes data(70000, 0x11);
  for (int number : {0x76, 0x77, 0x7A, 0x7B}) {
    SCOPED_TRACE(number);
    // The previous round left a built frame in the buffer, so the filler must be restored before
    // the refusal is checked.
    std::fill(request_.begin(), request_.end(), 0xEE);
    BlockView::Fill(A(), 0, 0, 65530, data.data());
    EXPECT_TRUE(Build(number).empty());
    EXPECT_EQ(lastBuild_, kResultBadArguments);
    EXPECT_EQ(request_[0], 0xEE);

    BlockView::Fill(A(), 0, 0, 65529, data.data());
    const Bytes frame = Build(number);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[6] | (frame[7] << 8), number == 0x76 || number == 0x7A ? 65535 : 6);
  }
  BlockView::Fill(A(), 0, 0, 1, nullptr);
  EXPECT_TRUE(Build(0x76).empty());
}

// RawView holds a pointer and a size, and the response is written over the request in that same
// memory. The frame must therefore outlive the calls, so BuildRaw takes a reference to the
// caller's bytes.
class RawRequest : public CommandFrames {
 protected:
  // A caller frame of `frameSize` bytes whose header announces `length` payload bytes.
  Bytes CallerFrame(std::size_t frameSize, std::uint16_t length) {
    Bytes f(frameSize, 0x5C);
    if (frameSize >= 8) {
      f[0] = 2;
      f[6] = static_cast<std::uint8_t>(length & 0xFF);
      f[7] = static_cast<std::uint8_t>(length >> 8);
    }
    return f;
  }
  BuiltRequest BuildRaw(Bytes& frame) {
    RawView::Fill(A(), frame.data(), static_cast<std::uint32_t>(frame.size()));
    return BuildRawRequest(A(), request_);
  }
};

TEST_F(RawRequest, SendsTheLargestFrameAndRefusesOneByteMore) {
  Bytes largest = CallerFrame(65543, 65535);
  const BuiltRequest built = BuildRaw(largest);
  EXPECT_EQ(built.result, 0);
  EXPECT_EQ(built.length, 65543u);
  EXPECT_TRUE(std::equal(largest.begin(), largest.end(), request_.begin()));

  // The announced 65535 bytes would fit in this frame, so it is the size alone, one above 65543,
  // that gets it refused.
  Bytes tooBig = CallerFrame(65544, 65535);
  EXPECT_EQ(BuildRaw(tooBig).result, kResultBadArguments);
}

TEST_F(RawRequest, RefusesFramesShorterThanTheirHeaderOrTheirOwnLength) {
  struct Case {
    std::size_t frameSize;
    std::uint16_t length;
    int result;
  };
  // A frame must hold 8 + length bytes: 20 bytes with length 13 would need 21 and is refused, with
  // length 12 it fits exactly.
  const Case cases[] = {{0, 0, -10}, {7, 0, -10}, {8, 0, 0}, {20, 13, -10}, {20, 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameSize);
    std::fill(request_.begin(), request_.end(), 0xEE);
    Bytes frame = CallerFrame(c.frameSize, c.length);
    const BuiltRequest built = BuildRaw(frame);
    EXPECT_EQ(built.result, c.result);
    if (c.result != 0) {
      EXPECT_EQ(request_[0], 0xEE);
    } else {
      EXPECT_EQ(built.length, 8u + c.length);
    }
  }
  RawView::Fill(A(), nullptr, 8);
  EXPECT_EQ(BuildRawRequest(A(), request_).result, kResultBadArguments);
}

TEST_F(RawRequest, HandsBackAnyResponseCutToTheFrameSize) {
  Bytes frame = CallerFrame(16, 0);
  RawView::Fill(A(), frame.data(), 16);
  // kind and code of no command: handed back as they are
  const Bytes response = ResponseFrame(0x77, 0xBEEF, 1, 20, Pattern(20, 0), 0xFE);
  // The response has 8 + 20 = 28 bytes. The 16-byte frame gets the header and 8 payload bytes; the
  // 64-byte one below gets all 28.
  DeliverRawResponse(A(), response);
  EXPECT_EQ(frame, Bytes(response.begin(), response.begin() + 16));

  Bytes roomy(64, 0xEE);
  RawView::Fill(A(), roomy.data(), 64);
  DeliverRawResponse(A(), response);
  EXPECT_EQ(Bytes(roomy.begin(), roomy.begin() + 28), response);
  EXPECT_EQ(roomy[28], 0xEE);
}

}  // namespace
}  // namespace tbr

/*
 * Runs command handlers over a real channel and the real command table, with a fake HID device
 * that plays scripted answers. A test fills the channel's argument block and calls Exchange, which
 * pairs one Dispatch with the expected request frame, the answer and the expected result code; the
 * block or the caller's buffer is then checked. Pointers stored in the block must stay valid until
 * the dispatch returns. Open replaces the channel, so a test that needs other timing opens first
 * and fills the block afterwards.
 */
#include "commands/command_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

#include "chat_device.h"
#include "commands/command_args_views.h"
#include "commands/command_rows.h"
#include "commands/device_command_table.h"
#include "common/device_ids.h"
#include "fast_timing.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"

namespace tbr {
namespace {

using namespace test;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The channel with the real command table, on a fake device that the test scripts.
class Handlers : public ::testing::Test {
 protected:
  void Open(const Timing& timing = Timing::Production()) {
    channel_ = std::make_unique<CDeviceCommApp>(DeviceCommandTable(), timing, &backend_);
    ASSERT_TRUE(channel_->Open(CDeviceCommApp::kModeNormal));
  }
  void SetUp() override { Open(); }

  // The lock ends when the call returns, before the reference is used. Fetch the block anew after
  // Open, which destroys the channel it came from.
  CommandArgs& Args() { return ChannelLock(*channel_).Args(); }
  int Dispatch(std::uint32_t number) { return ChannelLock(*channel_).Dispatch(number); }
  // Dispatches `number` through one row of conversation.
  void Exchange(std::uint32_t number, Row row) {
    device_.Run({std::move(row)}, [&](const Row&) { return Dispatch(number); });
  }

  // Order matters: the later members use the earlier ones, and destruction runs backwards, so the
  // channel goes while its backend still exists.
  FakeHidBackend backend_;
  FakeHidInterface& interface_ = backend_.Add(kUsbVendorId, kProductIdNormal);
  ChatDevice device_{interface_};
  std::unique_ptr<CDeviceCommApp> channel_;
};

TEST(DeviceCommandTable, HoldsOneEntryForEachNumberFrom0x00To0xA4) {
  std::set<std::uint32_t> numbers;
  for (const CommandEntry& entry : DeviceCommandTable()) {
    EXPECT_NE(entry.handler, nullptr);
    numbers.insert(entry.number);
  }
  // 165 distinct numbers with 0xA4 (164) as the highest leave no room for a gap, since the numbers
  // are unsigned.
  EXPECT_EQ(DeviceCommandTable().size(), 165u);
  EXPECT_EQ(numbers.size(), 165u);
  EXPECT_EQ(*numbers.rbegin(), 0xA4u);
}

TEST(DeviceCommandTable, EveryHandlerWithoutABlockSendsNothing) {
  FakeHidBackend backend;
  DeviceLink link(Timing::Production(), &backend);  // never opened: nothing can be sent
  for (const CommandEntry& entry : DeviceCommandTable()) {
    // 0x80 reports that there is no command even when the block is missing too.
    const int expected = entry.number == 0x80 ? kResultNoCommand : kResultBadArguments;
    EXPECT_EQ(entry.handler(link, nullptr), expected) << entry.number;
  }
}

TEST_F(Handlers, StatusFEIsSuccessAndAnyOtherStatusLeavesTheBlock) {
  const Bytes versionQuery = {0x02, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00};
  Args()[0] = 0x21;
  Exchange(0x0B, {versionQuery,
                  Reply(ResponseFrame(kGetReply, 0x0006, 0, 16, Bytes(16, 'A'), 0xFE)), kResultOk});
  EXPECT_EQ(Args()[4], 'A');
  EXPECT_EQ(Args()[20], 0);

  // The copy holds the first reply's text, so a 'B' from the rejected reply would show up in the
  // comparison.
  const CommandArgs before = Args();
  Exchange(0x0B,
           {versionQuery, Reply(ResponseFrame(kGetReply, 0x0006, 0, 16, Bytes(16, 'B'), 0x01)),
            kResultDeviceStatus});
  EXPECT_EQ(Args().bytes, before.bytes);
  EXPECT_EQ(channel_->LastStatus(), 0x01);
}

TEST_F(Handlers, ALateAnswerOfAnotherCommandIsNotTakenForTheResponse) {
  Args()[0] = 2;
  const CommandArgs before = Args();
  // What 0x22 would get.
  Exchange(0x20,
           {Frame(kGet, 0x0013, 2), Reply(Frame(kGetReply, 0x0014, 7)), kResultWrongResponse});
  EXPECT_EQ(Args().bytes, before.bytes);
}

TEST_F(Handlers, NoAnswerTimesOutThroughTheTimingTable) {
  // 120,000 ms nominal, shrunk so that the test does not wait for it.
  Open(Timing::Shrunk(100000));
  std::uint8_t data[4] = {1, 2, 3, 4};
  // The block is filled after the reopening, because the dispatch below reads the new channel's
  // block.
  BlockView::Fill(Args(), 0, 0x100, 4, data);
  const CommandArgs before = Args();
  Exchange(0x76, {Frame(kSet, 0x0800, 0, Join({Le32(0x100), Le16(4), {1, 2, 3, 4}})), Silence(),
                  kResultTimeout});
  EXPECT_EQ(Args().bytes, before.bytes);
}

TEST_F(Handlers, CommandsWithoutARequestSendNothing) {
  for (std::uint32_t number : {0x80u, 0x88u, 0x9Fu}) {
    SCOPED_TRACE(number);
    const CommandArgs before = Args();
    // The three need not share a result code here; what matters is that they fail and leave the
    // block and the wire untouched.
    EXPECT_NE(Dispatch(number), kResultOk);
    EXPECT_EQ(Args().bytes, before.bytes);
  }
  EXPECT_EQ(Dispatch(0x80), kResultNoCommand);
  EXPECT_THAT(interface_.TakeWrittenReports(), IsEmpty());
}

// A plain function pointer carries no context, so the count lives outside the fixture and the test
// resets it; being atomic, it holds whichever thread makes the call.
std::atomic<int> streamCalls{0};
void CountStream(int, const std::uint8_t*, int) {
  ++streamCalls;
}

// The callback setting is made before sending and survives a rejected request.
TEST_F(Handlers, StreamSwitchTakesEffectEvenWhenTheDeviceRejectsIt) {
  const Answer rejected = Reply(Frame(kSetAck, 0x0016, 0, {}, 0x05));
  const Answer accepted = Reply(Frame(kSetAck, 0x0016));
  // A stream message of N = 1 (just its type, 9), then the answer.
  const Answer streamFirst = Reports({MakeReport(0xA0, {1, 0, 9})}) + accepted;
  streamCalls = 0;
  StorePointer(Args(), StreamSwitchView::kCallback, &CountStream);

  Args()[StreamSwitchView::kOn] = 1;
  Exchange(0x25, {Frame(kSet, 0x0016, 1), rejected, kResultDeviceStatus});
  // The stream message comes before the answer, so it is counted only if the callback was in place
  // before the device accepted the request.
  Exchange(0x25, {Frame(kSet, 0x0016, 1), streamFirst, kResultOk});
  EXPECT_EQ(streamCalls.load(), 1) << "the message reached the callback";

  Args()[StreamSwitchView::kOn] = 0;
  Exchange(0x25, {Frame(kSet, 0x0016, 0), rejected, kResultDeviceStatus});
  // The callback pointer is still in the block, so kOn = 0 alone must keep this second message
  // from being counted.
  Exchange(0x25, {Frame(kSet, 0x0016, 0), streamFirst, kResultOk});
  EXPECT_EQ(streamCalls.load(), 1) << "switched off";
}

TEST_F(Handlers, BlockWriteAndReadOverTheLink) {
  const Bytes data = Pattern(100, 0);
  // These 6 bytes open the write payload and are the whole read payload. The answers are scripted,
  // so the read below does not depend on the write.
  const Bytes where = Join({Le32(0x00012000), Le16(100)});
  BlockView::Fill(Args(), 3, 0x00012000, 100, const_cast<std::uint8_t*>(data.data()));
  // Page in the param; address, count and the data in the payload (106 bytes).
  Exchange(0x76,
           {Frame(kSet, 0x0800, 3, Join({where, data})), Reply(Frame(kSetAck, 0x0800)), kResultOk});

  Bytes readBack(100, 0xEE);
  BlockView::Fill(Args(), 3, 0x00012000, 100, readBack.data());
  const Bytes reply = Join({Bytes(6, 0), data});
  // The header announces 105 bytes where 6 + 100 are due, so the reply is refused and the buffer
  // keeps its 0xEE.
  Exchange(0x7B, {Frame(kGet, 0x0802, 3, where),
                  Reply(ResponseFrame(kGetReply, 0x0802, 0, 105, reply)), kResultWrongResponse});
  EXPECT_EQ(readBack, Bytes(100, 0xEE));
  Exchange(0x7B,
           {Frame(kGet, 0x0802, 3, where), Reply(Frame(kGetReply, 0x0802, 0, reply)), kResultOk});
  EXPECT_EQ(readBack, data);
}

// A 256-byte block read whose answer lost two of its five reports: nothing of it reaches
// the caller's buffer, and the read ends as one that got no answer.
TEST_F(Handlers, BlockReadWithReportsMissingFromItsAnswerEndsWithoutAnAnswer) {
  const Bytes data = Pattern(256, 0x20);
  const Bytes request = Frame(kGet, 0x0800, 1, Join({Le32(0x4000), Le16(256)}));
  const Bytes answer = Frame(kGetReply, 0x0800, 0, Join({Bytes(6, 0), data}));
  std::vector<Report> reports = ResponseReports(answer);
  // The answer has 8 + 6 + 256 = 270 bytes. Leaving out reports 1 and 2 keeps its start and its
  // end, so the loss is in the middle.
  ASSERT_EQ(reports.size(), 5u);
  const std::vector<Report> gapped = {reports[0], reports[3], reports[4]};

  Bytes readBack(256, 0xEE);
  Open(TimeoutTiming());  // only the unanswered read waits its time-out out
  BlockView::Fill(Args(), 1, 0x4000, 256, readBack.data());
  Exchange(0x77, {request, Reports(gapped), kResultTimeout});
  EXPECT_EQ(readBack, Bytes(256, 0xEE));

  Open();
  BlockView::Fill(Args(), 1, 0x4000, 256, readBack.data());
  // The same answer in full succeeds, so the time-out above came from the missing reports.
  Exchange(0x77, {request, Reply(answer), kResultOk});
  EXPECT_EQ(readBack, data);
}

TEST_F(Handlers, BlockTransfersWithAnOversizedCountSendNothing) {
  Bytes data(65530, 0);
  for (std::uint32_t number : {0x76u, 0x77u, 0x7Au, 0x7Bu}) {
    BlockView::Fill(Args(), 0, 0, 65530, data.data());
    EXPECT_EQ(Dispatch(number), kResultBadArguments) << number;
  }
  EXPECT_THAT(interface_.TakeWrittenReports(), IsEmpty());
}

// The helper writes the header bytes without a size check, so size must be at least 8. Bytes 3 to
// 5 keep the 0x3C filler, and the announced length may disagree with the size.
class RawRequestOverTheLink : public Handlers {
 protected:
  Bytes CallerFrame(std::size_t size, std::uint16_t length) {
    Bytes f(size, 0x3C);
    f[0] = 2;
    f[1] = 0x34;
    f[2] = 0x12;
    f[6] = static_cast<std::uint8_t>(length & 0xFF);
    f[7] = static_cast<std::uint8_t>(length >> 8);
    return f;
  }
};

TEST_F(RawRequestOverTheLink, SendsTheLargestFrameAndRefusesOneByteMore) {
  Bytes largest = CallerFrame(65543, 65535);
  RawView::Fill(Args(), largest.data(), 65543);
  // Any kind and code come back as they are.
  Exchange(0xA4, {largest, Reply(Frame(0x42, 0x9999, 1, {7, 8, 9})), kResultOk});
  EXPECT_THAT(Bytes(largest.begin(), largest.begin() + 11),
              ElementsAreArray(Bytes{0x42, 0x99, 0x99, 1, 0, 0, 3, 0, 7, 8, 9}));
  EXPECT_EQ(largest[11], 0x3C);
  // Drops the reports of the good exchange, so the check for emptiness below sees just what the
  // refused requests sent.
  interface_.TakeWrittenReports();

  Bytes tooBig = CallerFrame(65544, 65535);
  RawView::Fill(Args(), tooBig.data(), 65544);
  EXPECT_EQ(Dispatch(0xA4), kResultBadArguments);
  Bytes shortFrame = CallerFrame(20, 13);
  RawView::Fill(Args(), shortFrame.data(), 20);
  EXPECT_EQ(Dispatch(0xA4), kResultBadArguments);
  EXPECT_THAT(interface_.TakeWrittenReports(), IsEmpty());
}

TEST_F(RawRequestOverTheLink, CutsALongResponseAndLeavesTheBufferAfterAFailure) {
  Bytes frame = CallerFrame(10, 2);
  // The response overwrites the request in frame, so the expected request needs its own copy.
  const Bytes copy = frame;
  RawView::Fill(Args(), frame.data(), 10);
  const Bytes answer = Frame(kGetReply, 0x1234, 0, Bytes(40, 0x77));
  Exchange(0xA4, {copy, Reply(answer), kResultOk});
  // Of the 48 answer bytes, 10 fit: the header and two of payload.
  EXPECT_EQ(frame, Bytes(answer.begin(), answer.begin() + 10));

  Bytes untouched = copy;
  RawView::Fill(Args(), untouched.data(), 10);
  Exchange(0xA4, {copy, Reply(Frame(kGetReply, 0x1234, 0, {}, 0x33)), kResultDeviceStatus});
  EXPECT_EQ(untouched, copy);
}

}  // namespace
}  // namespace tbr

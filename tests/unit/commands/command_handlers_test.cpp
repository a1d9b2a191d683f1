#include "commands/command_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

#include "commands/command_args_views.h"
#include "commands/command_rows.h"
#include "commands/device_command_table.h"
#include "common/device_ids.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "scripted_device.h"

namespace tbr {
namespace {

using test::Bytes;
using test::ResponseFrame;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The channel with the real command table, on a fake device that the test scripts.
class Handlers : public ::testing::Test {
 protected:
  void Open(const Timing& timing = Timing::Production()) {
    channel_ = std::make_unique<CDeviceCommApp>(DeviceCommandTable(), timing, &backend_);
    ASSERT_TRUE(channel_->Open(CDeviceCommApp::kModeNormal));
  }
  void SetUp() override { Open(); }

  // Answers every request with `answer`.
  void AnswerWith(Bytes answer) {
    device_.SetResponder([answer](const Bytes&) { return answer; });
  }
  CommandArgs& Args() { return ChannelLock(*channel_).Args(); }
  int Dispatch(std::uint32_t number) { return ChannelLock(*channel_).Dispatch(number); }

  FakeHidBackend backend_;
  FakeHidInterface& interface_ = backend_.Add(kUsbVendorId, kProductIdNormal);
  test::ScriptedDevice device_{interface_};
  std::unique_ptr<CDeviceCommApp> channel_;
};

TEST(DeviceCommandTable, HoldsOneEntryForEachNumberFrom0x00To0xA4) {
  std::set<std::uint32_t> numbers;
  for (const CommandEntry& entry : DeviceCommandTable()) {
    EXPECT_NE(entry.handler, nullptr);
    numbers.insert(entry.number);
  }
  EXPECT_EQ(DeviceCommandTable().size(), 165u);
  EXPECT_EQ(numbers.size(), 165u);
  EXPECT_EQ(*numbers.rbegin(), 0xA4u);
}

TEST(DeviceCommandTable, EveryHandlerWithoutABlockSendsNothing) {
  FakeHidBackend backend;
  DeviceLink link(Timing::Production(), &backend);  // never opened: nothing can be sent
  for (const CommandEntry& entry : DeviceCommandTable()) {
    const int expected = entry.number == 0x80 ? kResultNoCommand : kResultBadArguments;
    EXPECT_EQ(entry.handler(link, nullptr), expected) << entry.number;
  }
}

TEST_F(Handlers, StatusFEIsSuccessAndAnyOtherStatusLeavesTheBlock) {
  Args()[0] = 0x21;
  AnswerWith(ResponseFrame(3, 0x0006, 0, 16, Bytes(16, 'A'), 0xFE));
  ASSERT_EQ(Dispatch(0x0B), kResultOk);
  EXPECT_EQ(Args()[4], 'A');
  EXPECT_EQ(Args()[20], 0);
  EXPECT_THAT(device_.Requests().back(),
              ElementsAreArray(Bytes{0x02, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00}));

  const CommandArgs before = Args();
  AnswerWith(ResponseFrame(3, 0x0006, 0, 16, Bytes(16, 'B'), 0x01));
  EXPECT_EQ(Dispatch(0x0B), kResultDeviceStatus);
  EXPECT_EQ(Args().bytes, before.bytes);
  EXPECT_EQ(channel_->LastStatus(), 0x01);
}

TEST_F(Handlers, ALateAnswerOfAnotherCommandIsNotTakenForTheResponse) {
  Args()[0] = 2;
  AnswerWith(ResponseFrame(3, 0x0014, 7, 0));  // what 0x22 would get
  const CommandArgs before = Args();
  EXPECT_EQ(Dispatch(0x20), kResultWrongResponse);
  EXPECT_EQ(Args().bytes, before.bytes);
}

TEST_F(Handlers, NoAnswerTimesOutThroughTheTimingTable) {
  // 120,000 ms nominal, shrunk so that the test does not wait for it.
  Open(Timing::Shrunk(100000));
  std::uint8_t data[4] = {1, 2, 3, 4};
  BlockView::Fill(Args(), 0, 0x100, 4, data);
  const CommandArgs before = Args();
  EXPECT_EQ(Dispatch(0x76), kResultTimeout);
  EXPECT_EQ(Args().bytes, before.bytes);
  EXPECT_THAT(device_.Requests(), SizeIs(1));
}

TEST_F(Handlers, CommandsWithoutARequestSendNothing) {
  for (std::uint32_t number : {0x80u, 0x88u, 0x9Fu}) {
    SCOPED_TRACE(number);
    const CommandArgs before = Args();
    EXPECT_NE(Dispatch(number), kResultOk);
    EXPECT_EQ(Args().bytes, before.bytes);
  }
  EXPECT_EQ(Dispatch(0x80), kResultNoCommand);
  EXPECT_THAT(interface_.TakeWrittenReports(), IsEmpty());
}

std::atomic<int> streamCalls{0};
void CountStream(int, const std::uint8_t*, int) {
  ++streamCalls;
}

// The callback setting is made before sending and survives a rejected request.
TEST_F(Handlers, StreamSwitchTakesEffectEvenWhenTheDeviceRejectsIt) {
  AnswerWith(ResponseFrame(1, 0x0016, 0, 0, {}, 0x05));
  Args()[StreamSwitchView::kOn] = 1;
  StorePointer(Args(), StreamSwitchView::kCallback, &CountStream);
  EXPECT_EQ(Dispatch(0x25), kResultDeviceStatus);

  // A stream message now reaches the callback (N = 1: just the message type).
  streamCalls = 0;
  FakeHidInterface::Report stream(65, 0);
  stream[1] = 0xA0;
  stream[2] = 1;
  stream[4] = 9;
  AnswerWith(ResponseFrame(1, 0x0016, 0, 0));
  interface_.PushInputReport(stream);
  Args()[StreamSwitchView::kOn] = 1;  // a ParamSet whose answer follows the stream message
  EXPECT_EQ(Dispatch(0x25), kResultOk);
  EXPECT_EQ(streamCalls.load(), 1);
  EXPECT_EQ(device_.Requests().back().at(3), 1);

  AnswerWith(ResponseFrame(1, 0x0016, 0, 0, {}, 0x05));
  Args()[StreamSwitchView::kOn] = 0;
  EXPECT_EQ(Dispatch(0x25), kResultDeviceStatus);
  interface_.PushInputReport(stream);
  AnswerWith(ResponseFrame(1, 0x0016, 0, 0));
  EXPECT_EQ(Dispatch(0x25), kResultOk);
  EXPECT_EQ(streamCalls.load(), 1);
}

TEST_F(Handlers, BlockWriteAndReadOverTheLink) {
  Bytes data(100);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(i);
  }
  BlockView::Fill(Args(), 3, 0x00012000, 100, data.data());
  AnswerWith(ResponseFrame(1, 0x0800, 0, 0));
  ASSERT_EQ(Dispatch(0x76), kResultOk);
  const Bytes sent = device_.Requests().back();
  ASSERT_THAT(sent, SizeIs(114));
  EXPECT_EQ(sent[6] | (sent[7] << 8), 106);
  EXPECT_EQ(Bytes(sent.begin() + 14, sent.end()), data);

  Bytes readBack(100, 0xEE);
  BlockView::Fill(Args(), 3, 0x00012000, 100, readBack.data());
  Bytes reply(6, 0);
  reply.insert(reply.end(), data.begin(), data.end());
  AnswerWith(ResponseFrame(3, 0x0802, 0, 105, reply));
  EXPECT_EQ(Dispatch(0x7B), kResultWrongResponse);
  EXPECT_EQ(readBack, Bytes(100, 0xEE));
  AnswerWith(ResponseFrame(3, 0x0802, 0, 106, reply));
  ASSERT_EQ(Dispatch(0x7B), kResultOk);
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

class RawRequestOverTheLink : public Handlers {
 protected:
  Bytes Frame(std::size_t size, std::uint16_t length) {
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
  Bytes largest = Frame(65543, 65535);
  const Bytes sent = largest;
  AnswerWith(ResponseFrame(0x42, 0x9999, 1, 3, {7, 8, 9}));  // any kind and code
  RawView::Fill(Args(), largest.data(), 65543);
  ASSERT_EQ(Dispatch(0xA4), kResultOk);
  EXPECT_EQ(device_.Requests().back(), sent);
  EXPECT_THAT(Bytes(largest.begin(), largest.begin() + 11),
              ElementsAreArray(Bytes{0x42, 0x99, 0x99, 1, 0, 0, 3, 0, 7, 8, 9}));
  EXPECT_EQ(largest[11], 0x3C);
  interface_.TakeWrittenReports();

  Bytes tooBig = Frame(65544, 65535);
  RawView::Fill(Args(), tooBig.data(), 65544);
  EXPECT_EQ(Dispatch(0xA4), kResultBadArguments);
  Bytes shortFrame = Frame(20, 13);
  RawView::Fill(Args(), shortFrame.data(), 20);
  EXPECT_EQ(Dispatch(0xA4), kResultBadArguments);
  EXPECT_THAT(interface_.TakeWrittenReports(), IsEmpty());
}

TEST_F(RawRequestOverTheLink, CutsALongResponseAndLeavesTheBufferAfterAFailure) {
  Bytes frame = Frame(10, 2);
  RawView::Fill(Args(), frame.data(), 10);
  const Bytes answer = ResponseFrame(3, 0x1234, 0, 40, Bytes(40, 0x77));
  AnswerWith(answer);
  ASSERT_EQ(Dispatch(0xA4), kResultOk);
  EXPECT_EQ(frame, Bytes(answer.begin(), answer.begin() + 10));

  Bytes untouched = Frame(10, 2);
  const Bytes copy = untouched;
  RawView::Fill(Args(), untouched.data(), 10);
  AnswerWith(ResponseFrame(3, 0x1234, 0, 0, {}, 0x33));
  EXPECT_EQ(Dispatch(0xA4), kResultDeviceStatus);
  EXPECT_EQ(untouched, copy);
}

}  // namespace
}  // namespace tbr

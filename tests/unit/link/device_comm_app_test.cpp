/*
 * Tests CDeviceCommApp, the channel that opens a link to the device and runs commands from a table
 * by number. Dispatch calls the command function with the link and the shared arguments; the
 * command sends a request, and a ChatDevice on a fake backend answers it. The tests cover refused
 * opens, the kept status, a lost device and the order of closing against a running command.
 * Dispatch needs an open link, and after a loss the channel must be closed before it can be
 * reopened.
 */
#include "link/device_comm_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "chat_device.h"
#include "common/device_ids.h"
#include "common/manual_reset_event.h"
#include "link/channel_lock.h"
#include "link/main_window.h"
#include "link/result_code.h"
#include "recording_sink.h"

namespace tbr {
namespace {

using namespace test;

// A command in the shape of the real ones: header with `param` = a[0], empty payload;
// a[1] := the answer's param.
int ModeCommand(DeviceLink& link, CommandArgs* args) {
  if (args == nullptr) {
    return kResultBadArguments;
  }
  // The frame is built in the link's own request buffer. Bytes 1 and 2 hold the code 0x0001, low
  // byte first, and byte 3 the param.
  std::uint8_t* frame = link.RequestBuffer().data();
  const std::uint8_t header[8] = {0, 0x01, 0x00, (*args)[0], 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), frame);
  const int result = link.SendRequest(frame, 8, 5000);
  // On failure a[1] keeps its old value, since the response buffer need not hold an answer to this
  // request.
  if (result == kResultOk) {
    (*args)[1] = link.ResponseBuffer()[3];
  }
  return result;
}

// Like ModeCommand, but tells the test when it has started.
ManualResetEvent gSlowCommandEntered;
int SlowCommand(DeviceLink& link, CommandArgs* args) {
  // Set before the request goes out, so a waiting test knows that Dispatch has entered the
  // command.
  gSlowCommandEntered.Set();
  return ModeCommand(link, args);
}

constexpr std::uint32_t kMode = 0x01;
constexpr std::uint32_t kSlow = 0x02;
// The numbers are out of order on purpose of the lookup: an entry is found by its number, not by
// its position.
const CommandEntry kTable[] = {{kSlow, &SlowCommand}, {kMode, &ModeCommand}};

class ChannelTest : public ::testing::Test {
 protected:
  // The device answers every request: SetAck echoing the request's param.
  void AnswerAll() {
    device_.SetResponder(
        [](const Bytes& request) { return Reply(Frame(kSetAck, 0x0001, request[3])); });
  }

  // The order of these members matters: each one uses an earlier one. Destruction runs backwards,
  // so the channel ends before the device and backend it talks to.
  FakeHidBackend backend_;
  FakeHidInterface& interface_ = backend_.Add(kUsbVendorId, kProductIdNormal);
  ChatDevice device_{interface_};
  CDeviceCommApp channel_{kTable, Timing::Production(), &backend_};
};

TEST_F(ChannelTest, DispatchRunsTheCommandWithTheArguments) {
  ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal));
  EXPECT_TRUE(channel_.IsOpen());
  EXPECT_TRUE(channel_.IsConnected());
  ChannelLock exchange(channel_);
  // The arguments belong to the channel, so they are set and read back while the ChannelLock is
  // held.
  exchange.Args()[0] = 0x5C;
  device_.Run({{Frame(kSet, 0x0001, 0x5C), Reply(Frame(kSetAck, 0x0001, 0x5C)), kResultOk}},
              [&](const Row&) { return exchange.Dispatch(kMode); });
  EXPECT_EQ(exchange.Args()[1], 0x5C);
}

TEST_F(ChannelTest, OpenOnAnOpenChannelKeepsTheLink) {
  AnswerAll();
  ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal));
  EXPECT_FALSE(channel_.Open(CDeviceCommApp::kModeNormal));
  EXPECT_FALSE(channel_.Open(CDeviceCommApp::kModeUpdate));
  EXPECT_TRUE(channel_.IsOpen());
  EXPECT_EQ(channel_.Dispatch(kMode), kResultOk);
}

TEST_F(ChannelTest, OpenFindsOnlyTheDeviceOfItsMode) {
  // A backend of its own, because the fixture's already has a device in normal mode.
  FakeHidBackend backend;
  backend.Add(kUsbVendorId, kProductIdUpdate);
  CDeviceCommApp channel(kTable, Timing::Production(), &backend);
  EXPECT_FALSE(channel.Open(CDeviceCommApp::kModeNormal));
  EXPECT_FALSE(channel.Open(3));
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(channel.IsConnected());
  EXPECT_EQ(channel.Dispatch(kMode), kResultNoLink);
  EXPECT_TRUE(channel.Open(CDeviceCommApp::kModeUpdate));
}

TEST_F(ChannelTest, DispatchWithoutLinkOrCommandSendsNothing) {
  EXPECT_EQ(channel_.Dispatch(kMode), kResultNoLink);
  ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal));
  EXPECT_EQ(channel_.Dispatch(0xA5), kResultNoCommand);
  EXPECT_EQ(channel_.Dispatch(0x03), kResultNoCommand);  // not in this table
  EXPECT_THAT(interface_.TakeWrittenReports(), ::testing::IsEmpty());
}

TEST_F(ChannelTest, LastStatusFollowsTheLastAnsweredRequest) {
  ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal));
  const Bytes request = Frame(kSet, 0x0001);
  // Status 0x12 is reported as a device error, while 0xFE counts as success; both are kept for
  // LastStatus. The unknown command between them sends nothing and so leaves 0x12 in place.
  device_.Expect({
      {request, Reply(Frame(kSetAck, 0x0001, 0, {}, 0x12)), kResultDeviceStatus},
      {request, Reply(Frame(kSetAck, 0x0001, 0, {}, 0xFE)), kResultOk},
  });
  EXPECT_EQ(channel_.Dispatch(kMode), kResultDeviceStatus);
  EXPECT_EQ(channel_.LastStatus(), 0x12);
  EXPECT_EQ(channel_.Dispatch(0xA5), kResultNoCommand);
  EXPECT_EQ(channel_.LastStatus(), 0x12);
  EXPECT_EQ(channel_.Dispatch(kMode), kResultOk);
  EXPECT_EQ(channel_.LastStatus(), 0xFE);
  EXPECT_TRUE(device_.Finished());
}

TEST_F(ChannelTest, CloseWaitsForARunningCommand) {
  ManualResetEvent requestArrived;
  std::atomic<bool> answered{false};
  // Silence keeps the command waiting for its answer until the test sends one with Say.
  device_.SetResponder([&](const Bytes&) {
    requestArrived.Set();
    return Silence();
  });
  ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal));
  // The event is global and stays set after an earlier run of SlowCommand.
  gSlowCommandEntered.Reset();

  int result = 1;
  std::thread updater([&] { result = channel_.Dispatch(kSlow); });
  gSlowCommandEntered.Wait();
  // Once the request has reached the device, the command is surely in the middle of its exchange,
  // so the closer started below has something to wait for.
  requestArrived.Wait();

  std::atomic<bool> closed{false};
  bool answeredBeforeClose = false;
  std::thread closer([&] {
    channel_.Close();
    // Read right after Close returns: true shows that Close did not come back before the answer
    // was released. The test looks at this plain bool only after joining the thread.
    answeredBeforeClose = answered.load();
    closed = true;
  });
  // Give the closer a moment to run into the lock; the outcome never depends on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(closed.load());
  // Must come before Say; otherwise the command could end and Close return while the flag is still
  // false.
  answered = true;
  device_.Say(Reply(Frame(kSetAck, 0x0001)));

  updater.join();
  closer.join();
  EXPECT_EQ(result, kResultOk);
  EXPECT_TRUE(answeredBeforeClose);
  EXPECT_FALSE(channel_.IsOpen());
  EXPECT_TRUE(channel_.IsConnected());  // Close leaves the flag to the owner
}

TEST_F(ChannelTest, CloseTwiceAndReopen) {
  AnswerAll();
  ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal));
  EXPECT_EQ(channel_.Close(), 0);
  EXPECT_EQ(channel_.Close(), 0);
  EXPECT_EQ(channel_.Dispatch(kMode), kResultNoLink);
  // Close does not clear the flag, so the test does it here to show that a new Open sets it again.
  channel_.SetConnected(false);
  ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal));
  EXPECT_TRUE(channel_.IsConnected());
  EXPECT_EQ(channel_.Dispatch(kMode), kResultOk);
}

TEST_F(ChannelTest, LostDeviceFailsCommandsUntilClosed) {
  RecordingSink sink;
  RegisterMainWindow(&sink);
  ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal));
  device_.Expect({{Frame(kSet, 0x0001), Unplug(), kResultLinkStopped}});
  // The first command sees the link stop while it waits; the next one cannot even write and
  // reports a time-out. The channel still counts as open until Close.
  EXPECT_EQ(channel_.Dispatch(kMode), kResultLinkStopped);
  EXPECT_EQ(channel_.Dispatch(kMode), kResultTimeout);  // the write fails now
  EXPECT_TRUE(device_.Finished());
  EXPECT_TRUE(channel_.IsOpen());
  EXPECT_EQ(channel_.Close(), 0);
  // The sink is local to this test, so it is unregistered before it goes out of scope. The single
  // message comes from the loss; neither the failed command nor Close adds one.
  RegisterMainWindow(nullptr);
  EXPECT_EQ(sink.Take().size(), 1u);
}

TEST_F(ChannelTest, DestructorClosesAHeldLink) {
  // The fixture's own channel stays closed, so this one has the device to itself.
  auto channel = std::make_unique<CDeviceCommApp>(kTable, Timing::Production(), &backend_);
  ASSERT_TRUE(channel->Open(CDeviceCommApp::kModeNormal));
  channel.reset();  // ends the receive thread; sanitizers see any leak or race
  SUCCEED();
}

}  // namespace
}  // namespace tbr

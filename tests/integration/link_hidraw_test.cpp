// The device channel end to end over the real hidraw backend: the test plays the
// device on the far end of an emulated /dev/hidrawN.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "frames.h"
#include "hid/hidraw_backend.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/main_window.h"
#include "link/result_code.h"
#include "recording_sink.h"
#include "umockdev_testbed.h"

namespace tbr {
namespace {

using test::Frame;
using test::Posted;
using test::RecordingSink;
using testing::UmockdevHidrawNode;
using testing::UmockdevTestbed;

// Get with code 0x0005; a[4..5] := the two payload bytes of the answer.
int ReadPair(DeviceLink& link, CommandArgs* args) {
  std::uint8_t* frame = link.RequestBuffer().data();
  const std::uint8_t request[8] = {2, 0x05, 0x00, 0, 0, 0, 0, 0};
  std::copy(std::begin(request), std::end(request), frame);
  const int result = link.SendRequest(frame, 8, 5000);
  if (result == kResultOk) {
    (*args)[4] = link.ResponseBuffer()[8];
    (*args)[5] = link.ResponseBuffer()[9];
  }
  return result;
}

const CommandEntry kTable[] = {{0x0C, &ReadPair}};

constexpr std::size_t kOutputReport = 65;  // report ID 0 and 64 bytes

TEST(LinkOverHidraw, RequestResponseAndDeviceLost) {
  UmockdevTestbed testbed;
  UmockdevHidrawNode& node = testbed.AddHidDevice({kUsbVendorId, kProductIdNormal});
  HidrawBackend backend;
  RecordingSink sink;
  RegisterMainWindow(&sink);
  CDeviceCommApp channel(kTable, Timing::Production(), &backend);
  ASSERT_TRUE(channel.Open(CDeviceCommApp::kModeNormal));

  std::vector<std::uint8_t> request;
  std::thread device([&] {
    request = node.ReceiveOutputReport(kOutputReport);
    node.SendInputReport(test::MakeReport(0x83, Frame(test::kGetReply, 0x0005, 0, {0xAB, 0xCD})));
  });
  {
    ChannelLock exchange(channel);
    EXPECT_EQ(exchange.Dispatch(0x0C), kResultOk);
    EXPECT_EQ(exchange.Args()[4], 0xAB);
    EXPECT_EQ(exchange.Args()[5], 0xCD);
  }
  device.join();
  ASSERT_EQ(request.size(), kOutputReport);
  // Report ID 0, then the request's only report.
  const test::Report only = test::MakeReport(0x80, Frame(test::kGet, 0x0005));
  EXPECT_TRUE(std::equal(only.begin(), only.end(), request.begin() + 1));

  // The device goes while the next request waits for its answer.
  std::thread unplug([&] {
    node.ReceiveOutputReport(kOutputReport);
    node.Unplug();
  });
  EXPECT_EQ(channel.Dispatch(0x0C), kResultLinkStopped);
  unplug.join();
  EXPECT_EQ(channel.Close(), 0);
  RegisterMainWindow(nullptr);
  EXPECT_THAT(sink.Take(), ::testing::ElementsAre(Posted{kMsgLinkNotification, 255, 0}));
}

}  // namespace
}  // namespace tbr

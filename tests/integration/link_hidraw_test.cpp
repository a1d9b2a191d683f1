// The device channel end to end over the real hidraw backend: the test plays the
// device on the far end of an emulated /dev/hidrawN.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "common/message_sink.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/hidraw_backend.h"
#include "link/main_window.h"
#include "link/result_code.h"
#include "umockdev_testbed.h"

namespace tbr {
namespace {

using testing::UmockdevHidrawNode;
using testing::UmockdevTestbed;

class RecordingSink final : public MessageSink {
 public:
  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override {
    std::lock_guard hold(mutex_);
    posted_.push_back({static_cast<std::intptr_t>(message), wParam, lParam});
  }
  std::vector<std::array<std::intptr_t, 3>> Posted() {
    std::lock_guard hold(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::array<std::intptr_t, 3>> posted_;
};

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
    std::array<std::uint8_t, 64> answer{0x83, 3, 0x05, 0x00, 0, 0, 0, 2, 0, 0xAB, 0xCD};
    node.SendInputReport(answer);
  });
  {
    ChannelLock exchange(channel);
    EXPECT_EQ(exchange.Dispatch(0x0C), kResultOk);
    EXPECT_EQ(exchange.Args()[4], 0xAB);
    EXPECT_EQ(exchange.Args()[5], 0xCD);
  }
  device.join();
  ASSERT_EQ(request.size(), kOutputReport);
  EXPECT_THAT(std::vector<std::uint8_t>(request.begin(), request.begin() + 10),
              ::testing::ElementsAre(0, 0x80, 2, 0x05, 0, 0, 0, 0, 0, 0));

  // The device goes while the next request waits for its answer.
  std::thread unplug([&] {
    node.ReceiveOutputReport(kOutputReport);
    node.Unplug();
  });
  EXPECT_EQ(channel.Dispatch(0x0C), kResultLinkStopped);
  unplug.join();
  EXPECT_EQ(channel.Close(), 0);
  RegisterMainWindow(nullptr);
  const std::vector<std::array<std::intptr_t, 3>> posted = sink.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], (std::array<std::intptr_t, 3>{kMsgLinkNotification, 255, 0}));
}

}  // namespace
}  // namespace tbr

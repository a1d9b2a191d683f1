// Guest program: the simulated device attached through uhid, seen by HidDevice over the
// kernel's hidraw driver: it answers requests, and its mode switch and unplug are a
// real departure of the node and a new one under the other product ID.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "hid/hid_device.h"
#include "plugged_device.h"
#include "sim/command_catalog.h"
#include "sim/simulated_device.h"
#include "sim/uhid_attachment.h"
#include "sim/wire_frame.h"
#include "sysfs_hidraw.h"

namespace tbr::kernel_test {
namespace {

constexpr int kPayload = kReportPayloadLength;

class SimOnUhid : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::DeviceConfig config;
    config.modeSwitchDelay = sim::SimMillis(300);
    device_ =
        std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
    attachment_ = std::make_unique<sim::UhidAttachment>(device_);
    std::string error;
    ASSERT_TRUE(attachment_->Start("/dev/uhid", &error)) << error;
    ASSERT_FALSE(WaitForHidrawNode(kUsbVendorId, kProductIdNormal, kKernelWaitMs).empty());
  }
  void TearDown() override {
    hid_.Close();
    attachment_->Stop();
    EXPECT_TRUE(WaitForHidrawGone(kUsbVendorId, kProductIdNormal, kKernelWaitMs));
    EXPECT_TRUE(WaitForHidrawGone(kUsbVendorId, kProductIdUpdate, kKernelWaitMs));
  }

  bool Open(std::uint16_t productId) {
    return hid_.Open(kUsbVendorId, productId, kPayload, kPayload, 0);
  }
  // Sends a request that fits one report and returns the first report of the answer.
  std::vector<std::uint8_t> Ask(std::uint8_t kind, std::uint16_t code, std::uint8_t param) {
    const auto frame = sim::BuildFrame(kind, code, param, 0, {});
    std::vector<std::uint8_t> report(kPayload, 0);
    report[0] = sim::kMarkerRequestFirst;
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    if (!hid_.WriteReport(report.data(), 500))
      return {};
    std::vector<std::uint8_t> answer(kPayload);
    while (hid_.ReadReport(answer.data(), kKernelWaitMs)) {
      if (answer[0] == sim::kMarkerResponseFirst)
        return answer;
    }
    return {};
  }

  std::shared_ptr<sim::SimulatedDevice> device_;
  std::unique_ptr<sim::UhidAttachment> attachment_;
  HidDevice hid_;
};

TEST_F(SimOnUhid, AnswersAVersionQueryThroughHidraw) {
  ASSERT_TRUE(Open(kProductIdNormal));
  const auto answer = Ask(sim::kKindGet, sim::kCodeVersionText, 0x00);
  ASSERT_EQ(answer.size(), static_cast<std::size_t>(kPayload));
  const auto header = sim::FrameHeader::Parse(std::span(answer).subspan(1));
  EXPECT_EQ(header.kind, sim::kKindGetReply);
  EXPECT_EQ(header.code, sim::kCodeVersionText);
  EXPECT_EQ(header.status, 0);
  EXPECT_EQ(header.length, 16);
}

// Writes to hidraw return at once for a uhid device while the kernel keeps at most 32
// events for it, dropping further output reports: a burst longer than that reaches the
// model whole only if the attachment takes events off /dev/uhid as they come.
TEST_F(SimOnUhid, ABurstLongerThanTheKernelsQueueReachesTheModelWhole) {
  ASSERT_TRUE(Open(kProductIdNormal));
  constexpr int kBurst = 150;
  const auto frame = sim::BuildFrame(sim::kKindGet, sim::kCodeVersionText, 0x00, 0, {});
  std::vector<std::uint8_t> report(kPayload, 0);
  report[0] = sim::kMarkerRequestFirst;
  std::copy(frame.begin(), frame.end(), report.begin() + 1);
  for (int i = 0; i < kBurst; ++i)
    ASSERT_TRUE(hid_.WriteReport(report.data(), 500)) << "write " << i;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKernelWaitMs);
  while (device_->CountRequests(sim::kCodeVersionText) < kBurst &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(device_->CountRequests(sim::kCodeVersionText), kBurst);
  const auto stats = attachment_->OutputStats();
  EXPECT_EQ(stats.dropped, 0u);
  std::printf(
      "  burst of %d: deepest queue %zu, longest wait %lld us, model work %lld us, "
      "reader%s: at most %d events waiting in the kernel\n",
      kBurst, stats.deepestQueue, static_cast<long long>(stats.longestWait.count()),
      static_cast<long long>(stats.longestModelWork.count()),
      stats.realtimeReader ? " (realtime)" : "", stats.deepestKernelBacklog);
}

TEST_F(SimOnUhid, ModeSwitchIsADepartureAndAReturnUnderTheUpdateId) {
  ASSERT_TRUE(Open(kProductIdNormal));
  const auto ack = Ask(sim::kKindSet, sim::kCodeModeSwitch, 0);
  ASSERT_FALSE(ack.empty());
  EXPECT_EQ(sim::FrameHeader::Parse(std::span(ack).subspan(1)).status, 0);

  // The link's reader sees the departure as a failed read.
  std::vector<std::uint8_t> report(kPayload);
  auto read = std::async(std::launch::async, [&] { return hid_.ReadReport(report.data(), -1); });
  ASSERT_EQ(read.wait_for(std::chrono::milliseconds(kKernelWaitMs)), std::future_status::ready);
  EXPECT_FALSE(read.get());
  hid_.Close();
  EXPECT_TRUE(WaitForHidrawGone(kUsbVendorId, kProductIdNormal, kKernelWaitMs));
  EXPECT_FALSE(WaitForHidrawNode(kUsbVendorId, kProductIdUpdate, kKernelWaitMs).empty());
  EXPECT_EQ(attachment_->Appearances(), 2);

  ASSERT_TRUE(Open(kProductIdUpdate));
  const auto answer = Ask(sim::kKindGet, sim::kCodeVersionText, 0x00);
  EXPECT_FALSE(answer.empty());
}

TEST_F(SimOnUhid, UnplugAndPlugOfTheModelFollowTheKernelDevice) {
  ASSERT_TRUE(Open(kProductIdNormal));
  std::vector<std::uint8_t> report(kPayload);
  auto read = std::async(std::launch::async, [&] { return hid_.ReadReport(report.data(), -1); });
  device_->Unplug();
  ASSERT_EQ(read.wait_for(std::chrono::milliseconds(kKernelWaitMs)), std::future_status::ready);
  EXPECT_FALSE(read.get());
  hid_.Close();
  EXPECT_TRUE(WaitForHidrawGone(kUsbVendorId, kProductIdNormal, kKernelWaitMs));

  device_->Plug(sim::DeviceMode::kNormal);
  EXPECT_FALSE(WaitForHidrawNode(kUsbVendorId, kProductIdNormal, kKernelWaitMs).empty());
  ASSERT_TRUE(Open(kProductIdNormal));
  EXPECT_FALSE(Ask(sim::kKindGet, sim::kCodeVersionText, 0x00).empty());
}

}  // namespace
}  // namespace tbr::kernel_test

/*
 * Runs a simulated device behind an emulated hidraw node and talks to it through the real hidraw
 * backend, once for a plain request and once across a mode switch. The fixture ties a manually
 * advanced clock to the device and hands the device and a node host to the attachment, which puts
 * the node in place on Start. The tests then enumerate, open, write and read as a host program
 * would. Device delays run on the manual clock, while I/O limits and polling run on real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/device_ids.h"
#include "hid/hidraw_backend.h"
#include "sim/pty_attachment.h"
#include "sim/simulated_device.h"
#include "sim/umockdev_node_host.h"
#include "umockdev_testbed.h"

namespace tbr::sim {
namespace {

// A generous limit that only turns a broken test into a failure instead of a hang.
constexpr int kSafetyMs = 10000;

// Byte 0 stays 0 as the report ID, byte 1 is 0x80 and the frame starts at byte 2, so a frame may
// hold at most 63 bytes; the rest stays zero.
std::vector<std::uint8_t> Request(std::vector<std::uint8_t> frame) {
  std::vector<std::uint8_t> report(65, 0);
  report[1] = 0x80;
  std::copy(frame.begin(), frame.end(), report.begin() + 2);
  return report;
}

// Looks only at the first interface found. On timeout it returns the last enumeration as it is,
// possibly empty or with the old product ID, so callers must check the result.
std::vector<HidInterfaceInfo> WaitForInterface(HidrawBackend& hidraw, std::uint16_t productId) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
  for (;;) {
    auto found = hidraw.Enumerate();
    if ((!found.empty() && found[0].productId == productId) ||
        std::chrono::steady_clock::now() > deadline) {
      return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class SimPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tbr::testing::UmockdevTestbed::InMockEnvironment()) {
      GTEST_SKIP() << "needs umockdev-wrapper";
    }
    DeviceConfig config;
    config.modeSwitchDelay = std::chrono::milliseconds(500);
    device_ = std::make_shared<SimulatedDevice>(std::move(config), clock_);
    host_ = std::make_unique<UmockdevNodeHost>();
    attachment_ = std::make_unique<PtyAttachment>(device_, *host_);
    attachment_->Start();
  }
  // Also runs after a skipped SetUp, when the pointer is still null and the reset does nothing.
  void TearDown() override { attachment_.reset(); }

  std::shared_ptr<ManualSimClock> clock_ = std::make_shared<ManualSimClock>();
  std::shared_ptr<SimulatedDevice> device_;
  // Declared before the attachment, which is built on a reference to it, so that it is destroyed
  // after it.
  std::unique_ptr<UmockdevNodeHost> host_;
  std::unique_ptr<PtyAttachment> attachment_;
  HidrawBackend hidraw_;
};

TEST_F(SimPtyTest, AnswersThroughTheRealHidrawBackend) {
  const auto found = hidraw_.Enumerate();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].vendorId, kUsbVendorId);
  EXPECT_EQ(found[0].productId, kProductIdNormal);
  EXPECT_EQ(found[0].inputReportByteLength, 65);
  EXPECT_EQ(found[0].outputReportByteLength, 65);
  HidOpenError error = HidOpenError::kOther;
  auto connection = hidraw_.Open(found[0], &error);
  ASSERT_NE(connection, nullptr);

  ASSERT_EQ(connection->Write(Request({0x02, 0x06, 0x00, 0x21, 0, 0, 0, 0}), kSafetyMs),
            HidIoResult::kOk);
  std::vector<std::uint8_t> report(65);
  ASSERT_EQ(connection->Read(report, kSafetyMs), HidIoResult::kOk);
  EXPECT_EQ(report[0], 0x00);
  EXPECT_EQ(report[1], 0x83);
  EXPECT_EQ(report[2], 0x03);  // GetReply
  EXPECT_EQ(report[8], 16);    // length
  // Frame byte n sits at report[n + 2], so the text begins at frame byte 8.
  EXPECT_EQ(std::string(report.begin() + 10, report.begin() + 14), "1.00");
  EXPECT_EQ(device_->CountRequests(0x0006), 1);
}

TEST_F(SimPtyTest, AModeSwitchReplacesTheNodeUnderTheOtherProductId) {
  auto connection = hidraw_.Open(hidraw_.Enumerate().at(0), nullptr);
  ASSERT_NE(connection, nullptr);
  ASSERT_EQ(connection->Write(Request({0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0}), kSafetyMs),
            HidIoResult::kOk);
  // Whatever the host still reads, the node then goes.
  std::vector<std::uint8_t> report(65);
  HidIoResult r = HidIoResult::kOk;
  // A timeout ends the loop too; the check after it tells that apart from a node that went.
  while ((r = connection->Read(report, kSafetyMs)) == HidIoResult::kOk) {
  }
  EXPECT_EQ(r, HidIoResult::kGone);
  // The node went without the clock moving; its successor is due only once these 500 ms have
  // passed.
  clock_->Advance(std::chrono::milliseconds(500));
  const auto found = WaitForInterface(hidraw_, kProductIdUpdate);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].productId, kProductIdUpdate);

  // Right after a node appears an open can be refused for a moment; a probe tries again.
  std::unique_ptr<HidConnection> update;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
  while (!(update = hidraw_.Open(found[0], nullptr)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(update, nullptr);
  ASSERT_EQ(update->Write(Request({0x02, 0x01, 0x00, 0x00, 0, 0, 0, 0}), kSafetyMs),
            HidIoResult::kOk);
  ASSERT_EQ(update->Read(report, kSafetyMs), HidIoResult::kOk);
  EXPECT_EQ(report[2], 0x03);
  EXPECT_EQ(report[5], 0x00);  // param: the value that put it into update mode
  EXPECT_EQ(attachment_->NodesAdded(), 2);
}

}  // namespace
}  // namespace tbr::sim

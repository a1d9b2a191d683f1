// Guest program: HidDevice over the hidraw backend against devices the kernel itself
// creates through uhid, for what a pty-backed node cannot show: the kernel's report-ID
// handling, one report per read, EIO at unplug and a node that vanishes while another
// one appears under the other product ID.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "common/device_ids.h"
#include "hid/hid_device.h"
#include "plugged_device.h"

namespace tbr::kernel_test {
namespace {

constexpr int kPayload = kReportPayloadLength;

// Waits for a blocked call on another thread, without ever hanging the guest.
template <typename T>
bool Finishes(std::future<T>& result) {
  return result.wait_for(std::chrono::milliseconds(kKernelWaitMs)) == std::future_status::ready;
}

class HidrawOnUhid : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.Plug(kProductIdNormal)); }
  void TearDown() override {
    hid_.Close();
    device_.Unplug();
  }
  bool OpenNormal() { return hid_.Open(kUsbVendorId, kProductIdNormal, kPayload, kPayload, 0); }

  PluggedDevice device_;
  HidDevice hid_;
};

TEST_F(HidrawOnUhid, OpensByIdsAndReportLengthsOnly) {
  ASSERT_TRUE(OpenNormal());
  EXPECT_EQ(hid_.InputReportByteLength(), kPayload + 1);
  EXPECT_EQ(hid_.OutputReportByteLength(), kPayload + 1);

  // The watcher probes while the link holds the node open.
  HidDevice probe;
  EXPECT_TRUE(probe.Open(kUsbVendorId, kProductIdNormal, kPayload, kPayload, 0));
  probe.Close();

  struct Case {
    int vendorId, productId, inputPayload, outputPayload, index;
  };
  const Case misses[] = {
      {kUsbVendorId, kProductIdUpdate, kPayload, kPayload, 0},  // other mode
      {kUsbVendorId, kProductIdNormal, 63, kPayload, 0},        // report lengths differ
      {kUsbVendorId, kProductIdNormal, kPayload, 0, 0},
      {kUsbVendorId, kProductIdNormal, kPayload, kPayload, 1},  // only one such device
  };
  for (const Case& c : misses) {
    HidDevice other;
    EXPECT_FALSE(other.Open(c.vendorId, c.productId, c.inputPayload, c.outputPayload, c.index))
        << c.productId << " " << c.inputPayload << " " << c.outputPayload << " " << c.index;
  }
}

TEST_F(HidrawOnUhid, WriteReachesTheDeviceWithReportIdZeroFirst) {
  ASSERT_TRUE(OpenNormal());
  const auto payload = Pattern(kPayload, 0x21);
  ASSERT_TRUE(hid_.WriteReport(payload.data(), 500));

  std::vector<std::uint8_t> output;
  ASSERT_TRUE(device_.NextOutput(&output));
  std::vector<std::uint8_t> expected{0};
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(output, expected);
}

TEST_F(HidrawOnUhid, EachReadGivesOneWholeReport) {
  ASSERT_TRUE(OpenNormal());
  // The kernel hands over a report without report IDs with no ID byte; the payload must
  // still arrive whole, its first byte included.
  const auto first = Pattern(kPayload, 0x00);
  const auto second = Pattern(kPayload, 0xC0);
  ASSERT_TRUE(device_.SendInput(first));
  ASSERT_TRUE(device_.SendInput(second));

  std::vector<std::uint8_t> got(kPayload);
  ASSERT_TRUE(hid_.ReadReport(got.data(), kKernelWaitMs));
  EXPECT_EQ(got, first);
  ASSERT_TRUE(hid_.ReadReport(got.data(), kKernelWaitMs));
  EXPECT_EQ(got, second);
  EXPECT_FALSE(hid_.ReadReport(got.data(), 0));  // nothing merged, nothing left over
}

TEST_F(HidrawOnUhid, ShortInputReportNeverShowsStaleBytes) {
  ASSERT_TRUE(OpenNormal());
  // A device may send fewer bytes than it declared. Depending on its version the kernel
  // drops such a report or passes it on short; either way the reader must not see bytes
  // of an earlier report in the rest of the payload.
  const auto full = Pattern(kPayload, 0x70);
  const auto shortReport = Pattern(10, 0x40);
  ASSERT_TRUE(device_.SendInput(full));
  ASSERT_TRUE(device_.SendInput(shortReport));
  ASSERT_TRUE(device_.SendInput(full));

  std::vector<std::uint8_t> got(kPayload);
  ASSERT_TRUE(hid_.ReadReport(got.data(), kKernelWaitMs));
  EXPECT_EQ(got, full);
  ASSERT_TRUE(hid_.ReadReport(got.data(), kKernelWaitMs));
  if (got != full) {
    std::vector<std::uint8_t> padded = shortReport;
    padded.resize(kPayload, 0);
    EXPECT_EQ(got, padded);
    ASSERT_TRUE(hid_.ReadReport(got.data(), kKernelWaitMs));
    EXPECT_EQ(got, full);
  } else {
    std::printf("  this kernel drops a short input report\n");
  }
}

TEST_F(HidrawOnUhid, AbortReadWakesAReaderBlockedOnTheNode) {
  ASSERT_TRUE(OpenNormal());
  std::vector<std::uint8_t> got(kPayload);
  auto read = std::async(std::launch::async, [&] { return hid_.ReadReport(got.data(), -1); });
  hid_.AbortRead();
  ASSERT_TRUE(Finishes(read));
  EXPECT_FALSE(read.get());
  EXPECT_FALSE(hid_.WriteReport(got.data(), 500));
}

TEST_F(HidrawOnUhid, UnplugFailsTheBlockedReadAsGoneAndLaterWrites) {
  HidBackend& backend = HidDevice::DefaultBackend();
  HidInterfaceInfo ours;
  for (const HidInterfaceInfo& info : backend.Enumerate()) {
    if (info.vendorId == kUsbVendorId && info.productId == kProductIdNormal)
      ours = info;
  }
  ASSERT_EQ(ours.path, device_.Node());
  HidOpenError error = HidOpenError::kNone;
  std::unique_ptr<HidConnection> connection = backend.Open(ours, &error);
  ASSERT_TRUE(connection);

  std::vector<std::uint8_t> report(kPayload + 1);
  auto read = std::async(std::launch::async, [&] { return connection->Read(report, -1); });
  ASSERT_TRUE(device_.Unplug());
  ASSERT_TRUE(Finishes(read));
  EXPECT_EQ(read.get(), HidIoResult::kGone);
  EXPECT_NE(connection->Write(report, 500), HidIoResult::kOk);
  EXPECT_NE(connection->Read(report, 0), HidIoResult::kOk);
}

TEST_F(HidrawOnUhid, ReadThroughHidDeviceFailsAtUnplug) {
  ASSERT_TRUE(OpenNormal());
  std::vector<std::uint8_t> got(kPayload);
  auto read = std::async(std::launch::async, [&] { return hid_.ReadReport(got.data(), -1); });
  ASSERT_TRUE(device_.Unplug());
  ASSERT_TRUE(Finishes(read));
  EXPECT_FALSE(read.get());
  EXPECT_FALSE(hid_.WriteReport(got.data(), 500));
}

TEST_F(HidrawOnUhid, ModeSwitchRemovesTheNodeAndAnotherAppearsUnderTheUpdateId) {
  ASSERT_TRUE(OpenNormal());
  const std::string normalNode = device_.Node();
  hid_.Close();
  ASSERT_TRUE(device_.Unplug());
  HidDevice probe;
  EXPECT_FALSE(probe.Open(kUsbVendorId, kProductIdNormal, kPayload, kPayload, 0));
  EXPECT_FALSE(probe.Open(kUsbVendorId, kProductIdUpdate, kPayload, kPayload, 0));

  ASSERT_TRUE(device_.Plug(kProductIdUpdate));
  EXPECT_FALSE(probe.Open(kUsbVendorId, kProductIdNormal, kPayload, kPayload, 0));
  ASSERT_TRUE(probe.Open(kUsbVendorId, kProductIdUpdate, kPayload, kPayload, 0));
  const auto payload = Pattern(kPayload, 0x5A);
  EXPECT_TRUE(probe.WriteReport(payload.data(), 500));
  std::vector<std::uint8_t> output;
  ASSERT_TRUE(device_.NextOutput(&output));
  EXPECT_EQ(output.size(), static_cast<std::size_t>(kPayload + 1));
  probe.Close();
  std::printf("  nodes: %s in normal mode, %s in update mode\n", normalNode.c_str(),
              device_.Node().c_str());
}

// A device that numbers its reports: the kernel passes the ID byte both ways.
constexpr std::uint8_t kNumberedDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor page, application collection
    0x85, 0x05,                                // Report ID (5)
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // bytes
    0x95, 0x40, 0x09, 0x01, 0x81, 0x02,        // Input: 64 bytes
    0x95, 0x40, 0x09, 0x01, 0x91, 0x02,        // Output: 64 bytes
    0xC0,
};

TEST(HidrawOnUhidNumbered, ReportIdFiveGoesOutFirstAndIsDroppedFromInput) {
  PluggedDevice device;
  ASSERT_TRUE(device.Plug(kProductIdNormal, kNumberedDescriptor));
  HidDevice hid;
  ASSERT_TRUE(hid.Open(kUsbVendorId, kProductIdNormal, kPayload, kPayload, 0));

  const auto payload = Pattern(kPayload, 0x33);
  ASSERT_TRUE(hid.WriteReport(payload.data(), 500));
  std::vector<std::uint8_t> output;
  ASSERT_TRUE(device.NextOutput(&output));
  ASSERT_EQ(output.size(), static_cast<std::size_t>(kPayload + 1));
  EXPECT_EQ(output[0], 5);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), output.begin() + 1));

  std::vector<std::uint8_t> input{5};
  const auto inputPayload = Pattern(kPayload, 0x99);
  input.insert(input.end(), inputPayload.begin(), inputPayload.end());
  ASSERT_TRUE(device.SendInput(input));
  std::vector<std::uint8_t> got(kPayload);
  ASSERT_TRUE(hid.ReadReport(got.data(), kKernelWaitMs));
  EXPECT_EQ(got, inputPayload);
  hid.Close();
  EXPECT_TRUE(device.Unplug());
}

}  // namespace
}  // namespace tbr::kernel_test

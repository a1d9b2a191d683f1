// The Windows HID backend through Wine's HID stack, against the device that
// wine_hid_host emulates on a Linux hidraw node: 1209:0001 with 64-byte reports without
// report IDs, answering each output report with the payload's bytes plus one.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/device_ids.h"
#include "hid/hid_device.h"
#include "hid/windows_hid_backend.h"

namespace tbr {
namespace {

constexpr int kPayload = kReportPayloadLength;
// Only a broken test comes near these: Wine's device drivers start in a few seconds, and
// the emulated device answers at once.
constexpr auto kDeviceStartLimit = std::chrono::seconds(60);
constexpr int kAnswerLimitMs = 10000;
// A read time-out that must expire: the device says nothing unasked.
constexpr int kQuietTimeoutMs = 50;

bool IsTheDevice(const HidInterfaceInfo& info) {
  return info.vendorId == kUsbVendorId && info.productId == kProductIdNormal;
}

std::array<std::uint8_t, kPayload + 1> Request(std::uint8_t first) {
  std::array<std::uint8_t, kPayload + 1> report{};
  for (int i = 1; i <= kPayload; ++i) {
    report[i] = static_cast<std::uint8_t>(first + i);
  }
  return report;
}

// The device's answer to Request(first), as the backend reads it (report ID 0 first).
std::array<std::uint8_t, kPayload + 1> Answer(std::uint8_t first) {
  auto report = Request(first);
  for (int i = 1; i <= kPayload; ++i) {
    ++report[i];
  }
  return report;
}

class WineHidDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The bus driver shows the device some time after Wine starts.
    WindowsHidBackend backend;
    const auto deadline = std::chrono::steady_clock::now() + kDeviceStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const HidInterfaceInfo& info : backend.Enumerate()) {
        if (IsTheDevice(info)) {
          found_ = info;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  void SetUp() override { ASSERT_FALSE(found_.path.empty()) << "the device never appeared"; }

  std::unique_ptr<HidConnection> OpenConnection() {
    HidOpenError error = HidOpenError::kOther;
    auto connection = backend_.Open(found_, &error);
    EXPECT_EQ(error, HidOpenError::kNone);
    return connection;
  }

  static HidInterfaceInfo found_;
  WindowsHidBackend backend_;
};

HidInterfaceInfo WineHidDeviceTest::found_;

TEST_F(WineHidDeviceTest, FindsTheDeviceWithItsReportLengths) {
  EXPECT_EQ(found_.inputReportByteLength, kPayload + 1);
  EXPECT_EQ(found_.outputReportByteLength, kPayload + 1);
  EXPECT_EQ(found_.outputReportId, 0);
  EXPECT_EQ(found_.path.rfind("\\\\?\\", 0), 0u) << found_.path;
}

TEST_F(WineHidDeviceTest, WritesAReportAndReadsTheAnswerThroughHidDevice) {
  HidDevice device(&backend_);
  ASSERT_TRUE(device.Open(kUsbVendorId, kProductIdNormal, kPayload, kPayload, 0));
  EXPECT_EQ(device.InputReportByteLength(), kPayload + 1);
  EXPECT_EQ(device.OutputReportByteLength(), kPayload + 1);
  for (std::uint8_t first : {0x10, 0x80}) {
    const auto request = Request(first);
    ASSERT_TRUE(device.WriteReport(request.data() + 1, kAnswerLimitMs));
    std::array<std::uint8_t, kPayload> payload{};
    ASSERT_TRUE(device.ReadReport(payload.data(), kAnswerLimitMs));
    const auto answer = Answer(first);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), answer.begin() + 1)) << int{first};
  }
  device.Close();
}

TEST_F(WineHidDeviceTest, ReadTimesOutOnASilentDeviceAndTheConnectionStaysUsable) {
  auto connection = OpenConnection();
  ASSERT_NE(connection, nullptr);
  std::array<std::uint8_t, kPayload + 1> report{};
  EXPECT_EQ(connection->Read(report, kQuietTimeoutMs), HidIoResult::kTimeout);
  // The cancelled read took nothing: the next answer arrives whole and in order.
  ASSERT_EQ(connection->Write(Request(0x20), kAnswerLimitMs), HidIoResult::kOk);
  ASSERT_EQ(connection->Read(report, kAnswerLimitMs), HidIoResult::kOk);
  EXPECT_EQ(report, Answer(0x20));
}

TEST_F(WineHidDeviceTest, WakingEndsAPendingRead) {
  auto connection = OpenConnection();
  ASSERT_NE(connection, nullptr);
  HidIoResult result = HidIoResult::kOk;
  std::thread reader([&] {
    std::array<std::uint8_t, kPayload + 1> report{};
    result = connection->Read(report, -1);  // without limit: only the wake ends it
  });
  connection->WakeReader();
  reader.join();
  EXPECT_EQ(result, HidIoResult::kWoken);
  // Writing still works on the woken connection.
  EXPECT_EQ(connection->Write(Request(0x30), kAnswerLimitMs), HidIoResult::kOk);
}

TEST_F(WineHidDeviceTest, ReportsAbsenceOfOtherDevicesAndLayouts) {
  HidDevice device(&backend_);
  EXPECT_FALSE(device.Open(kUsbVendorId, kProductIdUpdate, kPayload, kPayload, 0));
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kAbsent);
  EXPECT_FALSE(device.Open(kUsbVendorId, kProductIdNormal, 32, 32, 0));
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kAbsent);
  EXPECT_FALSE(device.Open(kUsbVendorId, kProductIdNormal, kPayload, kPayload, 1));
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kAbsent);
}

}  // namespace
}  // namespace tbr

/*
 * Exercises HidDevice and HidrawBackend against emulated hidraw nodes: enumeration, choice of
 * interface, reports in both directions, and reads or writes that are aborted, unplugged or held
 * up. The fixture owns the testbed that creates nodes and the backend that finds them. A test adds
 * its nodes first, opens a HidDevice by IDs, payload lengths and index, then plays the device's
 * side through the node. HidDevice takes payloads without a report ID, while the node receives one
 * byte more, because the ID leads each output report.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <thread>

#include "hid/hid_device.h"
#include "hid/hidraw_backend.h"
#include "umockdev_testbed.h"

namespace tbr {
namespace {

using testing::UmockdevHidrawNode;
using testing::UmockdevTestbed;
using testing::VendorReportDescriptor;

constexpr std::uint16_t kVid = 0x1209;
constexpr std::uint16_t kPid = 0x0001;
constexpr int kPayload = 64;
// Generous: the pty answers at once; only a broken write would take this long.
constexpr int kWriteTimeoutMs = 500;

class HidrawTest : public ::testing::Test {
 protected:
  UmockdevHidrawNode& Add(std::uint16_t pid, std::vector<std::uint8_t> descriptor) {
    return testbed_.AddHidDevice({kVid, pid, std::move(descriptor)});
  }
  UmockdevHidrawNode& Add(std::uint16_t pid = kPid) { return Add(pid, VendorReportDescriptor()); }

  // Writes a recognisable report and says which node received it.
  static bool Reaches(HidDevice& device, UmockdevHidrawNode& node) {
    std::array<std::uint8_t, kPayload> payload{};
    payload[0] = 0x5A;
    if (!device.WriteReport(payload.data(), kWriteTimeoutMs)) {
      return false;
    }
    const auto received = node.ReceiveOutputReport(kPayload + 1);
    // Byte 0 is the report ID, so the marker written at payload[0] arrives at received[1].
    return received.size() == kPayload + 1 && received[1] == 0x5A;
  }

  // Declared before backend_, so it is destroyed after it and the emulated nodes outlast the
  // backend.
  UmockdevTestbed testbed_;
  HidrawBackend backend_;
};

TEST_F(HidrawTest, EnumerationDescribesEachNodeFromSysfs) {
  Add();
  Add(0x0002, VendorReportDescriptor(64, 5));
  Add(kPid, VendorReportDescriptor(32));
  testbed_.AddHidDevice({kVid, kPid, {0x05, 0x01, 0x26}});  // malformed: left out

  const auto interfaces = backend_.Enumerate();
  ASSERT_EQ(interfaces.size(), 3u);
  // Lengths include the report ID byte, even for a node that declares no IDs and shows ID 0: a
  // payload of 64 gives 65, and 32 gives 33.
  const struct {
    const char* path;
    std::uint16_t productId;
    int length;
    int outputReportId;
  } expected[] = {{"/dev/hidraw0", kPid, 65, 0},
                  {"/dev/hidraw1", 0x0002, 65, 5},
                  {"/dev/hidraw2", kPid, 33, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(interfaces[i].path, expected[i].path);
    EXPECT_EQ(interfaces[i].vendorId, kVid);
    EXPECT_EQ(interfaces[i].productId, expected[i].productId);
    EXPECT_EQ(interfaces[i].inputReportByteLength, expected[i].length);
    EXPECT_EQ(interfaces[i].outputReportByteLength, expected[i].length);
    EXPECT_EQ(interfaces[i].outputReportId, expected[i].outputReportId);
  }
}

TEST_F(HidrawTest, IndexChoosesAmongMatchingInterfacesAndSkipsWrongLengths) {
  UmockdevHidrawNode& wrongLength = Add(kPid, VendorReportDescriptor(32));
  UmockdevHidrawNode& first = Add();
  UmockdevHidrawNode& second = Add();

  HidDevice device(&backend_);
  // The index counts matching interfaces only. The 32-byte node is passed over, so 0 means the
  // second node added, 1 the third, and 2 finds nothing.
  ASSERT_TRUE(device.Open(kVid, kPid, kPayload, kPayload, 0));
  EXPECT_TRUE(Reaches(device, first));
  // Opening again without a Close moves the device to the other node.
  ASSERT_TRUE(device.Open(kVid, kPid, kPayload, kPayload, 1));
  EXPECT_TRUE(Reaches(device, second));
  EXPECT_FALSE(device.Open(kVid, kPid, kPayload, kPayload, 2));
  EXPECT_EQ(device.LastOpenError(), HidOpenError::kAbsent);

  ASSERT_TRUE(device.Open(0, 0, kPayload, kPayload, 0)) << "0/0 takes any interface";
  // With both IDs 0 the lengths are not matched either: 64 was asked for, yet the first node, with
  // 32 + 1 bytes, is taken.
  EXPECT_EQ(device.InputReportByteLength(), 33);
  EXPECT_TRUE(wrongLength.ReceiveOutputReport(0).empty());
  device.Close();
}

TEST_F(HidrawTest, RoundTripsEveryByteValueWithAndWithoutReportIds) {
  for (std::uint8_t reportId : {0, 5}) {
    SCOPED_TRACE(static_cast<int>(reportId));
    // A new testbed for each pass leaves only that pass's node for index 0 to find.
    UmockdevTestbed testbed;
    UmockdevHidrawNode& node =
        testbed.AddHidDevice({kVid, kPid, VendorReportDescriptor(64, reportId)});
    HidDevice device(&backend_);
    ASSERT_TRUE(device.Open(kVid, kPid, kPayload, kPayload, 0));

    std::array<std::uint8_t, 256> all{};
    std::iota(all.begin(), all.end(), 0);
    // The 256 values go out as four reports of 64 bytes.
    for (std::size_t offset = 0; offset < all.size(); offset += kPayload) {
      ASSERT_TRUE(device.WriteReport(all.data() + offset, kWriteTimeoutMs));
      const auto written = node.ReceiveOutputReport(kPayload + 1);
      ASSERT_EQ(written.size(), kPayload + 1u);
      EXPECT_EQ(written[0], reportId) << "the output report ID leads every report";
      EXPECT_TRUE(std::equal(written.begin() + 1, written.end(), all.begin() + offset));

      // hidraw delivers a report with its ID only when the device declares IDs.
      std::vector<std::uint8_t> input;
      if (reportId != 0) {
        input.push_back(reportId);
      }
      // Input runs backwards through the table: while 0x00 to 0x3F goes out, 0xFF down to 0xC0
      // comes in, so an echo of the output could not pass as input.
      input.insert(input.end(), all.rbegin() + offset, all.rbegin() + offset + kPayload);
      ASSERT_TRUE(node.SendInputReport(input));
      std::array<std::uint8_t, kPayload> read{};
      // The caller gets the 64 payload bytes alone in both passes; an ID sent by the device is
      // removed.
      ASSERT_TRUE(device.ReadReport(read.data(), -1));
      EXPECT_TRUE(std::equal(read.begin(), read.end(), all.rbegin() + offset));
    }
    device.Close();
  }
}

TEST_F(HidrawTest, AbortReadWakesAReadWaitingWithoutLimit) {
  Add();
  HidDevice device(&backend_);
  ASSERT_TRUE(device.Open(kVid, kPid, kPayload, kPayload, 0));
  // Starts as true, so only a read that really returned false can satisfy the check. A plain bool
  // is enough because it is read after the join.
  bool readResult = true;
  std::thread reader([&] {
    std::array<std::uint8_t, kPayload> buffer{};
    readResult = device.ReadReport(buffer.data(), -1);
  });
  // This may run before or after the reader enters ReadReport. The read must end in either order,
  // or the join would hang.
  device.AbortRead();
  reader.join();
  EXPECT_FALSE(readResult);
  std::array<std::uint8_t, kPayload> payload{};
  // An abort stops writes as well, even though Close has not been called yet.
  EXPECT_FALSE(device.WriteReport(payload.data(), kWriteTimeoutMs));
  device.Close();
}

TEST_F(HidrawTest, UnpluggedDeviceFailsAPendingReadAndLaterWrites) {
  UmockdevHidrawNode& node = Add();
  HidDevice device(&backend_);
  ASSERT_TRUE(device.Open(kVid, kPid, kPayload, kPayload, 0));
  bool readResult = true;
  std::thread reader([&] {
    std::array<std::uint8_t, kPayload> buffer{};
    readResult = device.ReadReport(buffer.data(), -1);
  });
  node.Unplug();
  testbed_.Remove(node);
  reader.join();
  EXPECT_FALSE(readResult);
  std::array<std::uint8_t, kPayload> payload{};
  EXPECT_FALSE(device.WriteReport(payload.data(), kWriteTimeoutMs));
  device.Close();
  EXPECT_TRUE(backend_.Enumerate().empty());
  EXPECT_FALSE(device.Open(kVid, kPid, kPayload, kPayload, 0));
}

TEST_F(HidrawTest, WriteHeldByTheKernelFailsInTimeAndTheDeviceStaysUsable) {
  UmockdevHidrawNode& node = Add();
  HidDevice device(&backend_);
  ASSERT_TRUE(device.Open(kVid, kPid, kPayload, kPayload, 0));

  // The device takes nothing more: the kernel holds the next write.
  ASSERT_TRUE(node.HoldHostWrites());
  // The array is changed while the 0x11 report is still held, and 0x11 must arrive all the same,
  // so a pending write cannot depend on the caller's buffer.
  std::array<std::uint8_t, kPayload> payload{};
  payload[0] = 0x11;
  // False after 20 ms means the write did not finish in time, not that it was withdrawn.
  EXPECT_FALSE(device.WriteReport(payload.data(), 20));
  // It is still in the kernel: the next one must not start beside it.
  payload[0] = 0xEE;
  EXPECT_FALSE(device.WriteReport(payload.data(), 0));

  // Once the device takes reports again, the held write completes and writing works.
  node.ReleaseHostWrites();
  payload[0] = 0xAA;
  // The held report has to finish before this one can start, and both must fit in the 500 ms.
  EXPECT_TRUE(device.WriteReport(payload.data(), kWriteTimeoutMs));
  // 0x11 arrives first although its WriteReport returned false, so a caller must not take a
  // timed-out report as undelivered. 0xEE was refused before it started and does not appear.
  for (std::uint8_t expected : {0x11, 0xAA}) {
    const auto report = node.ReceiveOutputReport(kPayload + 1);
    ASSERT_EQ(report.size(), kPayload + 1u);
    EXPECT_EQ(report[1], expected);
  }
  EXPECT_TRUE(node.DrainOutput().empty()) << "the refused write was never sent";
  device.Close();
}

}  // namespace
}  // namespace tbr

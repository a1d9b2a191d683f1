/*
 * Feeds ChatDevice a conversation that departs from its table at the second of three rows, and
 * checks that Finished() names the row, shows the expected and the sent bytes, and tells which row
 * was left waiting.
 */
#include "chat_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "common/device_ids.h"

namespace tbr::test {
namespace {

using ::testing::HasSubstr;

// The device must fail a test that strays from its table, and say where and how.
TEST(ChatDevice, ReportsTheRowAndBothByteRunsOfAWrongRequest) {
  FakeHidBackend backend;
  FakeHidInterface& interface = backend.Add(kUsbVendorId, kProductIdNormal);
  ChatDevice device(interface);
  std::unique_ptr<HidConnection> host = backend.Open(interface.info(), nullptr);
  ASSERT_NE(host, nullptr);
  // Byte 0 is the report ID, byte 1 the start marker, and the frame follows. The 8-byte frames
  // used here fit into one report, so no further markers are needed.
  const auto write = [&](const Bytes& frame) {
    std::array<std::uint8_t, 65> report{};
    report[1] = 0x80;
    std::copy(frame.begin(), frame.end(), report.begin() + 2);
    host->Write(report, 100);
  };

  device.Expect({
      {Frame(kGet, 0x0006, 0x21), Reply(Frame(kGetReply, 0x0006, 0x21)), 0},
      {Frame(kGet, 0x0006, 0x20), Reply(Frame(kGetReply, 0x0006, 0x20)), 0},
      {Frame(kSet, 0x0001), Silence(), 0},
  });
  write(Frame(kGet, 0x0006, 0x21));
  EXPECT_EQ(device.RowsReached(), 1u);
  write(Frame(kGet, 0x0006, 0x22));

  const ::testing::AssertionResult finished = device.Finished();
  EXPECT_FALSE(finished);
  EXPECT_THAT(finished.message(), HasSubstr("row 2: expected request 02 06 00 20 00 00 00 00"));
  EXPECT_THAT(finished.message(), HasSubstr("the host sent 02 06 00 22 00 00 00 00"));
  // The wrong request still used up row 2, so the first unreached row is 3.
  EXPECT_THAT(finished.message(), HasSubstr("row 3 of 3 was never reached"));
}

}  // namespace
}  // namespace tbr::test

// Counts heap allocations around dispatches over the real hidraw backend: each report
// goes through the connection's writer thread and the link's reader on an emulated
// /dev/hidrawN, and none of them allocates.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>

#include "allocation_counter.h"
#include "common/device_ids.h"
#include "hid/hidraw_backend.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "umockdev_testbed.h"

namespace tbr {
namespace {

using testing::UmockdevTestbed;

// Set 0x0001 with the parameter byte; a[1] := the parameter byte of the answer.
int Echo(DeviceLink& link, CommandArgs* args) {
  std::uint8_t* frame = link.RequestBuffer().data();
  const std::uint8_t request[8] = {0, 0x01, 0x00, (*args)[0], 0, 0, 0, 0};
  std::copy(std::begin(request), std::end(request), frame);
  const int result = link.SendRequest(frame, 8, 5000);
  if (result == kResultOk) {
    (*args)[1] = link.ResponseBuffer()[3];
  }
  return result;
}

const CommandEntry kTable[] = {{0x01, &Echo}};

// Reads exactly `report.size()` bytes from the device end of the node (a pty, a byte
// stream) into a buffer of the caller's: the device side must not allocate either.
bool ReadWhole(int fd, std::span<std::uint8_t> report) {
  std::size_t got = 0;
  while (got < report.size()) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) {
      return false;  // a test fault, not a timing: the host writes at once
    }
    const ssize_t n = ::read(fd, report.data() + got, report.size() - got);
    if (n <= 0) {
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

TEST(HidrawAllocation, ThousandDispatchesAllocateNothing) {
  constexpr int kCounted = 1000;
  UmockdevTestbed testbed;
  const int deviceFd = testbed.AddHidDevice({kUsbVendorId, kProductIdNormal}).fd();
  HidrawBackend backend;
  CDeviceCommApp channel(kTable, Timing::Production(), &backend);
  ASSERT_TRUE(channel.Open(CDeviceCommApp::kModeNormal));

  // SetAck of code 0x0001 with the request's parameter byte, for the warm-up and every
  // counted dispatch.
  std::atomic<int> answered{0};
  std::thread device([&] {
    std::array<std::uint8_t, 65> request{};  // report ID 0, marker, frame
    std::array<std::uint8_t, 64> answer{};   // marker, frame
    for (int i = 0; i < kCounted + 1; ++i) {
      if (!ReadWhole(deviceFd, request)) {
        return;
      }
      answer = {0x83, 1, 0x01, 0x00, request[5]};
      if (::write(deviceFd, answer.data(), answer.size()) != 64) {
        return;
      }
      ++answered;
    }
  });

  {
    ChannelLock exchange(channel);
    exchange.Args()[0] = 0;
    EXPECT_EQ(exchange.Dispatch(0x01), kResultOk);  // warm-up: starts the writer thread

    int failures = 0;
    int mismatches = 0;
    test::StartCountingAllocations();
    for (int i = 0; i < kCounted; ++i) {
      exchange.Args()[0] = static_cast<std::uint8_t>(i);
      failures += exchange.Dispatch(0x01) != kResultOk ? 1 : 0;
      mismatches += exchange.Args()[1] != static_cast<std::uint8_t>(i) ? 1 : 0;
    }
    const long allocations = test::StopCountingAllocations();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(allocations, 0);
  }
  device.join();
  EXPECT_EQ(answered.load(), kCounted + 1);
  EXPECT_EQ(channel.Close(), 0);
}

}  // namespace
}  // namespace tbr

// The Windows HID connection's waiting, cancelling and waking, on a message-mode pipe
// that stands in for a HID interface (the connection works on any handle opened for
// overlapped I/O): the pipe's far end plays the device. No HID stack is involved.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>

#include "hid/windows_hid_connection.h"

namespace tbr {
namespace {

constexpr int kReportLength = 65;
using Report = std::array<std::uint8_t, kReportLength>;
// A time-out that must expire: nothing is sent or taken unless the test does it.
constexpr int kExpiringTimeoutMs = 20;
constexpr int kGenerousTimeoutMs = 10000;

Report Numbered(std::uint8_t first) {
  Report report{};
  for (int i = 1; i < kReportLength; ++i) {
    report[i] = static_cast<std::uint8_t>(first + i);
  }
  return report;
}

class PipeDevice {
 public:
  // `inboundBytes` is how much the device end buffers before a host write has to wait.
  explicit PipeDevice(DWORD inboundBytes) {
    static int counter = 0;
    const std::wstring name = L"\\\\.\\pipe\\tbr-hid-connection-test-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    deviceEnd_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                  kReportLength * 4, inboundBytes, 0, nullptr);
    const HANDLE hostEnd = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (deviceEnd_ != INVALID_HANDLE_VALUE && hostEnd != INVALID_HANDLE_VALUE) {
      connection_ = WindowsHidConnection::Create(hostEnd, kReportLength, kReportLength);
    }
  }
  ~PipeDevice() {
    connection_.reset();
    if (deviceEnd_ != INVALID_HANDLE_VALUE) {
      CloseHandle(deviceEnd_);
    }
  }

  WindowsHidConnection* connection() { return connection_.get(); }

  bool Send(const Report& report) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    const bool ok = (WriteFile(deviceEnd_, report.data(), kReportLength, &written, &overlapped) ||
                     GetLastError() == ERROR_IO_PENDING) &&
                    GetOverlappedResult(deviceEnd_, &overlapped, &written, TRUE) &&
                    written == kReportLength;
    CloseHandle(overlapped.hEvent);
    return ok;
  }

  // Bytes the host wrote that the device end has not taken yet.
  DWORD Waiting() {
    DWORD available = 0;
    PeekNamedPipe(deviceEnd_, nullptr, 0, nullptr, &available, nullptr);
    return available;
  }

  // Takes one report the host wrote (the test only calls it when one is there).
  Report Take() {
    Report report{};
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD read = 0;
    if (ReadFile(deviceEnd_, report.data(), kReportLength, &read, &overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
      GetOverlappedResult(deviceEnd_, &overlapped, &read, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    return report;
  }

 private:
  HANDLE deviceEnd_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<WindowsHidConnection> connection_;
};

TEST(WindowsHidConnection, ReadsWholeReportsAndTimesOutWithoutLosingTheNext) {
  PipeDevice device(kReportLength * 4);
  ASSERT_NE(device.connection(), nullptr);
  Report report{};
  EXPECT_EQ(device.connection()->Read(report, kExpiringTimeoutMs), HidIoResult::kTimeout);
  // The timed-out read was cancelled before it could take anything: the next report
  // reaches the next read whole.
  ASSERT_TRUE(device.Send(Numbered(1)));
  ASSERT_TRUE(device.Send(Numbered(2)));
  EXPECT_EQ(device.connection()->Read(report, kGenerousTimeoutMs), HidIoResult::kOk);
  EXPECT_EQ(report, Numbered(1));
  EXPECT_EQ(device.connection()->Read(report, kGenerousTimeoutMs), HidIoResult::kOk);
  EXPECT_EQ(report, Numbered(2));
}

TEST(WindowsHidConnection, AWriteTheDeviceDoesNotTakeIsCancelledAtItsTimeOut) {
  // The device end buffers nothing: a write waits until it is taken.
  PipeDevice device(0);
  ASSERT_NE(device.connection(), nullptr);
  EXPECT_EQ(device.connection()->Write(Numbered(1), kExpiringTimeoutMs), HidIoResult::kTimeout);
  // Cancelled and finished when Write returned: nothing of it is left to arrive.
  EXPECT_EQ(device.Waiting(), 0u);
  // The next write goes out whole once the device takes it.
  HidIoResult second = HidIoResult::kError;
  std::thread writer([&] { second = device.connection()->Write(Numbered(2), kGenerousTimeoutMs); });
  EXPECT_EQ(device.Take(), Numbered(2));
  writer.join();
  EXPECT_EQ(second, HidIoResult::kOk);
}

TEST(WindowsHidConnection, WakingEndsAPendingReadAndEveryLaterOne) {
  PipeDevice device(kReportLength * 4);
  ASSERT_NE(device.connection(), nullptr);
  HidIoResult pending = HidIoResult::kOk;
  std::thread reader([&] {
    Report report{};
    pending = device.connection()->Read(report, -1);  // only the wake ends it
  });
  device.connection()->WakeReader();
  reader.join();
  EXPECT_EQ(pending, HidIoResult::kWoken);
  ASSERT_TRUE(device.Send(Numbered(3)));
  Report report{};
  EXPECT_EQ(device.connection()->Read(report, kGenerousTimeoutMs), HidIoResult::kWoken);
  // Writing is not affected.
  EXPECT_EQ(device.connection()->Write(Numbered(5), kGenerousTimeoutMs), HidIoResult::kOk);
}

}  // namespace
}  // namespace tbr

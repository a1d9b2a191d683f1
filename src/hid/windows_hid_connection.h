#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "hid/hid_backend.h"

namespace tbr {

// An open Windows HID interface with overlapped I/O. A read or write waits on its own
// event (WaitForMultipleObjects, with the wake event beside a read), never by asking for
// the result in a loop; an operation that times out or is woken is cancelled
// (CancelIoEx) and its cancellation awaited before its buffer or OVERLAPPED is used
// again, so nothing is still in flight when Read or Write returns.
class WindowsHidConnection final : public HidConnection {
 public:
  // Takes `device` (opened with FILE_FLAG_OVERLAPPED); closes it and gives nothing when
  // the events cannot be created.
  static std::unique_ptr<WindowsHidConnection> Create(HANDLE device, int inputReportByteLength,
                                                      int outputReportByteLength);
  ~WindowsHidConnection() override;
  WindowsHidConnection(const WindowsHidConnection&) = delete;
  WindowsHidConnection& operator=(const WindowsHidConnection&) = delete;

  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override;
  HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) override;
  void WakeReader() override;
  HidIoError LastReadError() const override { return lastReadError_; }
  HidIoError LastWriteError() const override { return lastWriteError_; }

  // Maps a Windows error of a read or write onto the backend's reasons.
  static HidIoResult IoResultFromWindows(DWORD error);
  // The same error as a kept reason: kind, code, its ERROR_ name and the system's text.
  static HidIoError IoErrorFromWindows(DWORD error);

 private:
  WindowsHidConnection(HANDLE device, HANDLE readEvent, HANDLE writeEvent, HANDLE wakeEvent,
                       int inputReportByteLength, int outputReportByteLength);
  // Ends a pending operation: cancels it and waits for it to finish, whatever the result.
  // True when it completed with data after all; `transferred` then holds its length.
  bool CancelAndAwait(OVERLAPPED& overlapped, DWORD& transferred);
  // Keep the reason of a failure and give its result.
  HidIoResult FailRead(DWORD error);
  HidIoResult FailWrite(DWORD error);

  HANDLE device_;
  HANDLE readEvent_;
  HANDLE writeEvent_;
  HANDLE wakeEvent_;
  OVERLAPPED readOverlapped_{};
  OVERLAPPED writeOverlapped_{};
  std::vector<std::uint8_t> inputBuffer_;
  std::vector<std::uint8_t> outputBuffer_;
  std::atomic<bool> woken_{false};
  HidIoError lastReadError_;   // reader's thread only
  HidIoError lastWriteError_;  // writer's thread only
};

}  // namespace tbr

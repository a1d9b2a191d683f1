/*
 * Moves HID reports over an overlapped handle, with a separate buffer, OVERLAPPED and event for
 * each direction, so at most one thread may read and one may write at a time. Read and Write start
 * the operation and wait for its event; when the wait ends any other way, they go through
 * CancelAndAwait before returning. Windows errors become a HidIoResult for the caller and a
 * HidIoError kept per direction. WakeReader sets a flag that is never cleared, so each later Read
 * gives kWoken.
 */
#include "hid/windows_hid_connection.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tbr {
namespace {

// Any negative timeout waits without end; 0 only looks whether the operation has already finished.
DWORD WaitTime(int timeoutMs) {
  return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

struct ErrorName {
  DWORD code;
  const char* name;
};

// The errors a HID handle's reads and writes give, by name.
constexpr ErrorName kErrorNames[] = {
    {ERROR_DEVICE_NOT_CONNECTED, "ERROR_DEVICE_NOT_CONNECTED"},
    {ERROR_OPERATION_ABORTED, "ERROR_OPERATION_ABORTED"},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION"},
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
    {ERROR_DEV_NOT_EXIST, "ERROR_DEV_NOT_EXIST"},
    {ERROR_BAD_COMMAND, "ERROR_BAD_COMMAND"},
    {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE"},
    {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
    {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE"},
    {ERROR_CRC, "ERROR_CRC"},
    {ERROR_SEM_TIMEOUT, "ERROR_SEM_TIMEOUT"},
    {ERROR_TIMEOUT, "ERROR_TIMEOUT"},
};

// An error outside the table gives an empty name; the HidIoError still carries its number.
const char* WindowsErrorName(DWORD error) {
  for (const ErrorName& entry : kErrorNames) {
    if (entry.code == error) {
      return entry.name;
    }
  }
  return "";
}

// The system's one-line text for `error` (English where Windows has it), without the
// line end it appends.
std::string WindowsErrorText(DWORD error) {
  char text[96] = {};
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  std::string out(text, std::min<std::size_t>(n, sizeof text));
  // Turns "Access is denied.\r\n" into "Access is denied". When FormatMessageA fails, n is 0 and
  // the text stays empty.
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

}  // namespace

std::unique_ptr<WindowsHidConnection> WindowsHidConnection::Create(HANDLE device,
                                                                   int inputReportByteLength,
                                                                   int outputReportByteLength) {
  // Manual-reset events, not signalled.
  HANDLE events[3] = {};
  for (HANDLE& event : events) {
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  if (std::any_of(std::begin(events), std::end(events), [](HANDLE e) { return e == nullptr; })) {
    for (HANDLE event : events) {
      if (event != nullptr) {
        CloseHandle(event);
      }
    }
    // The device was handed over with the call, so the caller must not close it again after a null
    // result.
    CloseHandle(device);
    return nullptr;
  }
  return std::unique_ptr<WindowsHidConnection>(new WindowsHidConnection(
      device, events[0], events[1], events[2], inputReportByteLength, outputReportByteLength));
}

// A negative length becomes an empty buffer, which makes Read and Write give up before they start
// any I/O.
WindowsHidConnection::WindowsHidConnection(HANDLE device, HANDLE readEvent, HANDLE writeEvent,
                                           HANDLE wakeEvent, int inputReportByteLength,
                                           int outputReportByteLength)
    : device_(device),
      readEvent_(readEvent),
      writeEvent_(writeEvent),
      wakeEvent_(wakeEvent),
      inputBuffer_(static_cast<std::size_t>(std::max(inputReportByteLength, 0))),
      outputBuffer_(static_cast<std::size_t>(std::max(outputReportByteLength, 0))) {
  readOverlapped_.hEvent = readEvent_;
  writeOverlapped_.hEvent = writeEvent_;
}

// Read and Write never return with their operation in flight, so closing is safe here.
WindowsHidConnection::~WindowsHidConnection() {
  CloseHandle(device_);
  CloseHandle(readEvent_);
  CloseHandle(writeEvent_);
  CloseHandle(wakeEvent_);
}

// Only codes taken to mean that the device or its handle is no longer there give kGone. A
// cancelled operation, like a refused or shared one, is kError here; IoErrorFromWindows tells
// those apart.
HidIoResult WindowsHidConnection::IoResultFromWindows(DWORD error) {
  switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_COMMAND:  // the handle of a removed device
    case ERROR_INVALID_HANDLE:
      return HidIoResult::kGone;
    default:
      return HidIoResult::kError;
  }
}

HidIoError WindowsHidConnection::IoErrorFromWindows(DWORD error) {
  HidErrorKind kind = HidErrorKind::kOther;
  switch (error) {
    case ERROR_OPERATION_ABORTED:  // an operation cancelled when its time was up
      kind = HidErrorKind::kTimeout;
      break;
    case ERROR_ACCESS_DENIED:
      kind = HidErrorKind::kPermission;
      break;
    case ERROR_SHARING_VIOLATION:
      kind = HidErrorKind::kBusy;
      break;
    default:
      // The remaining codes follow IoResultFromWindows, so both mappings agree on what counts as
      // gone: ERROR_BAD_COMMAND gives kGone, ERROR_CRC gives kOther.
      kind = IoResultFromWindows(error) == HidIoResult::kGone ? HidErrorKind::kGone
                                                              : HidErrorKind::kOther;
      break;
  }
  return HidIoError::Make(kind, static_cast<int>(error), WindowsErrorName(error),
                          WindowsErrorText(error));
}

HidIoResult WindowsHidConnection::FailRead(DWORD error) {
  lastReadError_ = IoErrorFromWindows(error);
  return IoResultFromWindows(error);
}

HidIoResult WindowsHidConnection::FailWrite(DWORD error) {
  lastWriteError_ = IoErrorFromWindows(error);
  return IoResultFromWindows(error);
}

bool WindowsHidConnection::CancelAndAwait(OVERLAPPED& overlapped, DWORD& transferred) {
  // The result of CancelIoEx is not needed: if the operation has already finished there is nothing
  // to cancel, and the wait below returns its real outcome.
  CancelIoEx(device_, &overlapped);
  // Waiting here is what keeps the buffer and OVERLAPPED alive until Windows is done with
  // them; a cancelled operation completes promptly with ERROR_OPERATION_ABORTED.
  transferred = 0;
  return GetOverlappedResult(device_, &overlapped, &transferred, TRUE) != 0;
}

HidIoResult WindowsHidConnection::Read(std::span<std::uint8_t> report, int timeoutMs) {
  if (woken_.load() || inputBuffer_.empty()) {
    return woken_.load() ? HidIoResult::kWoken : HidIoResult::kError;
  }
  ResetEvent(readEvent_);
  readOverlapped_.Offset = 0;
  readOverlapped_.OffsetHigh = 0;
  DWORD transferred = 0;
  const DWORD length = static_cast<DWORD>(inputBuffer_.size());
  if (!ReadFile(device_, inputBuffer_.data(), length, &transferred, &readOverlapped_)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      return FailRead(error);
    }
    // The order fixes the meaning of the wait's result: WAIT_OBJECT_0 is the read, WAIT_OBJECT_0 +
    // 1 the wake. When both are signalled the lower index is returned, and the later check of
    // woken_ still ends the read.
    const HANDLE waitFor[2] = {readEvent_, wakeEvent_};
    const DWORD waited = WaitForMultipleObjects(2, waitFor, FALSE, WaitTime(timeoutMs));
    if (waited == WAIT_OBJECT_0) {
      if (!GetOverlappedResult(device_, &readOverlapped_, &transferred, FALSE)) {
        return FailRead(GetLastError());
      }
    } else {
      // Woken, timed out or the wait failed: the read must end before its buffer is
      // touched again. A report that arrived meanwhile is kept unless we were woken.
      const bool completed = CancelAndAwait(readOverlapped_, transferred);
      // A wake can also arrive after the wait timed out, while the cancel was running, so the flag
      // is checked as well as the wait's result.
      if (waited == WAIT_OBJECT_0 + 1 || woken_.load()) {
        return HidIoResult::kWoken;
      }
      // A read that completed after all goes on to the copy below with transferred set, even
      // though its time was up.
      if (!completed) {
        if (waited == WAIT_TIMEOUT) {
          lastReadError_ = HidIoError::Make(HidErrorKind::kTimeout, 0, {}, {});
          return HidIoResult::kTimeout;
        }
        lastReadError_ = IoErrorFromWindows(GetLastError());
        return HidIoResult::kError;
      }
    }
  }
  // Covers the paths that skipped the check above: ReadFile finished at once, or the read event
  // was reported first.
  if (woken_.load()) {
    return HidIoResult::kWoken;
  }
  // A length from Windows is outside data: never copy more than both buffers hold, and
  // a short report leaves zeros behind it.
  const std::size_t got = std::min<std::size_t>(transferred, inputBuffer_.size());
  // With 9 bytes received and room for 65, 9 are copied and 56 zeroed; with 65 received and room
  // for 64, 64 are copied.
  const std::size_t copied = std::min(got, report.size());
  std::memcpy(report.data(), inputBuffer_.data(), copied);
  std::fill(report.begin() + static_cast<std::ptrdiff_t>(copied), report.end(), 0);
  if (got == 0) {
    lastReadError_ = HidIoError::Make(HidErrorKind::kOther, 0, {}, "empty report");
    return HidIoResult::kError;
  }
  return HidIoResult::kOk;
}

HidIoResult WindowsHidConnection::Write(std::span<const std::uint8_t> report, int timeoutMs) {
  if (outputBuffer_.empty()) {
    return HidIoResult::kError;
  }
  // Windows wants exactly OutputReportByteLength bytes.
  std::fill(outputBuffer_.begin(), outputBuffer_.end(), 0);
  // A 9-byte report in a 65-byte buffer goes out as those 9 bytes and 56 zeros; the clearing above
  // also removes what the previous write left.
  std::memcpy(outputBuffer_.data(), report.data(), std::min(report.size(), outputBuffer_.size()));
  ResetEvent(writeEvent_);
  writeOverlapped_.Offset = 0;
  writeOverlapped_.OffsetHigh = 0;
  DWORD transferred = 0;
  const DWORD length = static_cast<DWORD>(outputBuffer_.size());
  if (WriteFile(device_, outputBuffer_.data(), length, &transferred, &writeOverlapped_)) {
    return HidIoResult::kOk;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) {
    return FailWrite(error);
  }
  const DWORD waited = WaitForSingleObject(writeEvent_, WaitTime(timeoutMs));
  if (waited == WAIT_OBJECT_0) {
    if (!GetOverlappedResult(device_, &writeOverlapped_, &transferred, FALSE)) {
      return FailWrite(GetLastError());
    }
    return HidIoResult::kOk;
  }
  // The report has gone out in this case, so a timeout result would wrongly tell the caller that
  // it had not.
  if (CancelAndAwait(writeOverlapped_, transferred)) {
    return HidIoResult::kOk;  // it finished while being cancelled
  }
  if (waited == WAIT_TIMEOUT) {
    lastWriteError_ = HidIoError::Make(HidErrorKind::kTimeout, 0, {}, {});
    return HidIoResult::kTimeout;
  }
  lastWriteError_ = IoErrorFromWindows(GetLastError());
  return HidIoResult::kError;
}

void WindowsHidConnection::WakeReader() {
  // The flag goes first, so that a reader released by the event finds it set. The event is
  // manual-reset and never reset, so a wake that comes before the wait begins still ends it.
  woken_.store(true);
  SetEvent(wakeEvent_);
}

}  // namespace tbr

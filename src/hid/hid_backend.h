#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hid/hid_io_error.h"

namespace tbr {

// One HID interface as the platform describes it.
struct HidInterfaceInfo {
  std::string path;  // backend-specific: "/dev/hidraw3", "sim:0", ...
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  int inputReportByteLength = 0;   // largest input report + 1 for the report ID (0: none)
  int outputReportByteLength = 0;  // largest output report + 1 for the report ID (0: none)
  std::uint8_t outputReportId = 0;
  // Which unit the interface belongs to, the same in both modes: the USB port path
  // ("usb:1-2.4"), the location on Windows, or where there is no USB parent the HID
  // device's physical path and unique id. Empty when the platform tells none.
  std::string unitId;
  // The serial number the device reports (empty: none).
  std::string serialNumber;
};

// True when two descriptions name the same device with the same report layout (the path
// aside): what a backend checks after opening, so that a node replaced between finding
// and opening it is refused.
inline bool SameDescription(const HidInterfaceInfo& a, const HidInterfaceInfo& b) {
  return a.vendorId == b.vendorId && a.productId == b.productId &&
         a.inputReportByteLength == b.inputReportByteLength &&
         a.outputReportByteLength == b.outputReportByteLength &&
         a.outputReportId == b.outputReportId;
}

// Why an interface could not be opened, for callers that explain it to the user.
enum class HidOpenError {
  kNone,
  kAbsent,              // no matching interface, or it vanished
  kPermissionDenied,    // it exists but this user may not open it (udev rule missing)
  kBusy,                // it exists but is held exclusively
  kDescriptorMismatch,  // it changed between finding and opening
  kOther,
};

// "none", "absent", "permission-denied", "busy", "changed", "other": for JSON.
std::string_view HidOpenErrorName(HidOpenError error);

enum class HidIoResult {
  kOk,
  kTimeout,  // nothing within the time-out; the connection stays usable
  kWoken,    // WakeReader() ended the wait
  kGone,     // the device was unplugged
  kError,
};

// An open interface. Read and Write may run at the same time on different threads;
// WakeReader may be called from any thread.
class HidConnection {
 public:
  virtual ~HidConnection() = default;
  // Reads one whole input report: byte 0 is the report ID (0 for a device without report
  // IDs, whatever the platform delivers), then the payload; `report` holds
  // inputReportByteLength bytes. A time-out of -1 waits without limit.
  virtual HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) = 0;
  // Writes one whole output report (report ID first). Never blocks the caller for longer
  // than the time-out (-1: without limit).
  virtual HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) = 0;
  // Makes a pending or later Read return kWoken at once.
  virtual void WakeReader() = 0;
  // Why the last Read or Write that did not return kOk failed, as the platform said it
  // (kind, error number, text). Asked only by the thread that made the call, right after
  // it. A backend that keeps nothing leaves them empty; HidDevice then names the kind
  // from the HidIoResult.
  virtual HidIoError LastReadError() const { return {}; }
  virtual HidIoError LastWriteError() const { return {}; }
};

// A platform's HID access: the hidraw backend, the in-process simulated device, fakes.
class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Present interfaces, in a stable enumeration order.
  virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
  virtual std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info,
                                              HidOpenError* error) = 0;
};

}  // namespace tbr

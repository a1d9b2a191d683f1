#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hid/hid_backend.h"

namespace tbr {

// The system's only access to the device: finds a HID interface by vendor ID, product
// ID and report lengths, reads and writes whole reports with time-outs, wakes a blocked
// reader. Report contents are opaque here. Results are true/false; nothing throws.
//
// Read runs on the link's receive thread while Write runs on the sending thread;
// AbortRead may be called from any thread. Open and Close are not concurrent with I/O.
class HidDevice {
 public:
  // `backend` must outlive the device; nullptr uses the process's default backend
  // (hidraw on Linux, or whatever SetDefaultBackend installed).
  explicit HidDevice(HidBackend* backend = nullptr);
  ~HidDevice();
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;

  bool Open(int vendorId, int productId, int inputPayloadLength, int outputPayloadLength,
            int index);
  // On success `destination` receives InputReportByteLength - 1 bytes (no report ID).
  bool ReadReport(std::uint8_t* destination, int timeoutMs);
  // Sends the output report ID followed by the first OutputReportByteLength - 1 bytes.
  bool WriteReport(const std::uint8_t* source, int timeoutMs);
  void AbortRead();
  void Close();

  // Why the last Open failed (kNone after a successful one).
  HidOpenError LastOpenError() const { return lastOpenError_; }
  // Why the last failed ReadReport / WriteReport failed, kept apart (kNone until one
  // fails; Open clears both). Any thread may ask.
  HidIoError LastReadError() const;
  HidIoError LastWriteError() const;
  bool IsOpen() const { return open_.load() == 1; }
  int InputReportByteLength() const;
  int OutputReportByteLength() const;

  // The backend used by devices constructed without one (for --simulate and tests).
  static void SetDefaultBackend(HidBackend* backend);
  static HidBackend& DefaultBackend();

 private:
  // First pass: the enumeration position of the index-th matching interface that can be
  // opened, or -1. `found` receives its description.
  int FindInterface(int vendorId, int productId, int inputPayloadLength, int outputPayloadLength,
                    int index, HidInterfaceInfo* found);
  // Second pass: enumerates again and opens the position found, if it still names the
  // same interface.
  bool OpenInterface(int vendorId, int productId, int inputPayloadLength, int outputPayloadLength,
                     int index);

  HidBackend* backend_;
  // The arguments of the last Open, stored even when it fails.
  int vendorId_ = 0;
  int productId_ = 0;
  int inputPayloadLength_ = 0;
  int outputPayloadLength_ = 0;
  int index_ = 0;

  HidInterfaceInfo info_;
  std::unique_ptr<HidConnection> connection_;
  std::vector<std::uint8_t> inputReport_;
  std::vector<std::uint8_t> outputReport_;
  std::atomic<int> open_{0};
  HidOpenError lastOpenError_ = HidOpenError::kNone;

  // Recorded on the failing thread, asked from others.
  void RecordReadError(HidIoResult result);
  void RecordWriteError(HidIoResult result);
  mutable std::mutex errorMutex_;
  HidIoError lastReadError_;
  HidIoError lastWriteError_;
};

}  // namespace tbr

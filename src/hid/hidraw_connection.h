#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_report_descriptor.h"

namespace tbr {

// One open /dev/hidrawN.
//
// Reads wait in poll() on the node and an eventfd; WakeReader writes the eventfd, which
// stays readable, so the pending read and every later one return kWoken at once.
// hidraw delivers a report of a device without report IDs without the ID byte: such
// reads land at byte 1 and byte 0 is set to 0, so callers always see the ID first.
//
// The kernel's write on a USB node waits for the transfer (up to seconds) and cannot be
// interrupted. Writes therefore run on a writer thread of the connection; the caller
// waits at most its time-out, and a write still in the kernel makes the next one wait
// (within that one's time-out) instead of starting a second kernel write.
class HidrawConnection final : public HidConnection {
 public:
  // Takes ownership of both descriptors.
  HidrawConnection(int fd, int wakeFd, HidReportLayout layout);
  ~HidrawConnection() override;

  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override;
  HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) override;
  void WakeReader() override;
  HidIoError LastReadError() const override { return lastReadError_; }
  HidIoError LastWriteError() const override { return lastWriteError_; }

 private:
  // Shared with the writer thread, which may outlive the connection while the kernel
  // still holds its write; the descriptors close when the last owner goes.
  struct Shared;
  static void WriterLoop(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  const HidReportLayout layout_;
  std::thread writer_;         // started with the first write; guarded by shared_->mutex
  HidIoError lastReadError_;   // the reading thread's
  HidIoError lastWriteError_;  // the writing caller's
};

}  // namespace tbr

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "hid/hid_backend.h"

namespace tbr {

// One scripted interface of a FakeHidBackend: the test plays the device through it.
// Every operation is thread-safe; the connections opened on it share its report queues.
// Once its queue has grown to the traffic, a conversation allocates nothing (with the
// written reports not recorded), so allocation-counting tests can use it.
class FakeHidInterface {
 public:
  using Report = std::vector<std::uint8_t>;
  using WriteHandler = std::function<void(std::span<const std::uint8_t> report)>;

  explicit FakeHidInterface(HidInterfaceInfo info);

  const HidInterfaceInfo& info() const { return info_; }

  // Opens fail with `error` (kNone: they succeed).
  void SetOpenError(HidOpenError error);
  // Queues one whole input report, report ID byte first, for the readers.
  void PushInputReport(std::span<const std::uint8_t> report);
  void PushInputReport(const Report& report) { PushInputReport(std::span(report)); }
  // The output reports written so far (report ID byte first), oldest first; clears them.
  std::vector<Report> TakeWrittenReports();
  // Written reports are kept for TakeWrittenReports unless switched off.
  void SetRecordWrites(bool record);
  // Called on the writing thread after each report written; it may push input reports,
  // which makes the interface a scripted device.
  void SetWriteHandler(WriteHandler handler);
  // While held, writes wait until released or until their time-out (then they fail and
  // are dropped).
  void HoldWrites(bool hold);
  // The next `count` writes fail with `error`, unrecorded; its kind gives the result
  // (kGone, kTimeout, anything else kError) and LastWriteError reports it.
  void FailWrites(const HidIoError& error, int count = 1);
  // While held, input reports pushed from now on wait, unread, until released: the
  // device's answer is ready but does not reach the host yet. Releasing hands them over in
  // order. Reports queued before the hold are still read.
  void HoldInput(bool hold);
  // Blocks until at least `count` reports are held back since the hold began.
  void WaitForHeldInput(int count = 1);
  // The device goes away: queued reports are still read, then reads and writes fail with
  // kGone; the backend no longer lists it. Held reports go with it.
  void Unplug();

  // Blocks until a reader waits in Read: lets a test act on a reader that is blocked.
  void WaitForWaitingReader();
  // Blocks until every queued input report was read and a reader waits for the next one,
  // that is until the host has handled them all; false after `bound`.
  bool WaitDrained(std::chrono::milliseconds bound);

  int LiveConnections() const;

 private:
  friend class FakeHidBackend;
  friend class FakeHidConnection;

  // With mutex_ held: appends one report to the readable ring.
  void QueueInputLocked(std::span<const std::uint8_t> report);

  const HidInterfaceInfo info_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Input reports: a ring whose slots keep their capacity.
  std::vector<Report> input_;
  std::size_t inputHead_ = 0;
  std::size_t inputCount_ = 0;
  std::vector<Report> written_;
  bool recordWrites_ = true;
  std::shared_ptr<const WriteHandler> writeHandler_;
  HidOpenError openError_ = HidOpenError::kNone;
  bool holdWrites_ = false;
  bool holdInput_ = false;
  // Held input reports (pushed while held), oldest first, and how many came since the
  // hold began.
  std::vector<Report> heldInput_;
  int heldSinceHold_ = 0;
  HidIoError writeFailure_;
  int writeFailures_ = 0;
  bool gone_ = false;
  int liveConnections_ = 0;
  int waitingReaders_ = 0;
};

// An in-process HID backend for tests: interfaces are listed in the order they were
// added, until removed or unplugged.
class FakeHidBackend final : public HidBackend {
 public:
  // Adds an interface at the end of the enumeration order. The reference stays valid
  // for the backend's lifetime.
  FakeHidInterface& Add(HidInterfaceInfo info);
  // A device with 65-byte reports (64 payload bytes) and the given output report ID.
  FakeHidInterface& Add(std::uint16_t vendorId, std::uint16_t productId,
                        std::uint8_t outputReportId = 0);
  // Drops an interface from the enumeration; open connections keep working.
  void Remove(const FakeHidInterface& device);
  // Runs at the start of every Enumerate with its running number (0, 1, ...), so a test
  // can change the device list between the passes of an open.
  void SetEnumerateHook(std::function<void(int)> hook);
  int EnumerateCount() const;

  std::vector<HidInterfaceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const HidInterfaceInfo& info, HidOpenError* error) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeHidInterface>> all_;
  std::vector<std::shared_ptr<FakeHidInterface>> present_;
  std::function<void(int)> enumerateHook_;
  int enumerateCount_ = 0;
};

}  // namespace tbr

/*
 * Simulates HID interfaces in memory. FakeHidInterface holds the state: a ring of input reports,
 * the recorded writes, and the switches that hold or fail traffic. FakeHidConnection is the host's
 * handle on it, and FakeHidBackend lists and opens the interfaces. A test pushes input that Read
 * takes out in order, while Write passes reports to the write handler on the caller's thread. The
 * interface's mutex guards that state, and its one condition variable serves readers, held writers
 * and waiting tests alike, so changes they wait for are announced with notify_all.
 */
#include "fake_hid_backend.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace tbr {

namespace {

HidIoResult ResultOf(const HidIoError& error) {
  switch (error.kind) {
    case HidErrorKind::kGone:
      return HidIoResult::kGone;
    case HidErrorKind::kTimeout:
      return HidIoResult::kTimeout;
    default:
      return HidIoResult::kError;
  }
}

}  // namespace

// Shares ownership of the interface, so the mutex and the state outlast the connection whatever
// the backend drops. The constructor and destructor keep the count behind LiveConnections().
class FakeHidConnection final : public HidConnection {
 public:
  explicit FakeHidConnection(std::shared_ptr<FakeHidInterface> device)
      : device_(std::move(device)) {
    std::lock_guard lock(device_->mutex_);
    ++device_->liveConnections_;
  }

  ~FakeHidConnection() override {
    std::lock_guard lock(device_->mutex_);
    --device_->liveConnections_;
  }

  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    std::unique_lock lock(device_->mutex_);
    auto ready = [&] { return woken_ || device_->inputCount_ > 0 || device_->gone_; };
    // Announces the reader to WaitDrained and WaitForWaitingReader. They can see the count only
    // once the wait releases the mutex, so a Read that finds a report ready and returns at once is
    // never taken for a waiting one.
    ++device_->waitingReaders_;
    device_->changed_.notify_all();
    if (timeoutMs < 0) {
      device_->changed_.wait(lock, ready);
    } else {
      device_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    --device_->waitingReaders_;
    // The order matters. A wake beats queued input, and since woken_ is never cleared, every later
    // Read on this connection returns kWoken too. Queued input beats gone_, so reports pushed
    // before an unplug are still delivered before kGone.
    if (woken_) {
      return HidIoResult::kWoken;
    }
    if (device_->inputCount_ > 0) {
      const FakeHidInterface::Report& next = device_->input_[device_->inputHead_];
      // A longer report is cut to the caller's buffer; a shorter one leaves the rest of it zero.
      const std::size_t n = std::min(next.size(), report.size());
      std::fill(report.begin(), report.end(), 0);
      std::memcpy(report.data(), next.data(), n);
      device_->inputHead_ = (device_->inputHead_ + 1) % device_->input_.size();
      --device_->inputCount_;
      return HidIoResult::kOk;
    }
    return device_->gone_ ? HidIoResult::kGone : HidIoResult::kTimeout;
  }

  HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) override {
    std::shared_ptr<const FakeHidInterface::WriteHandler> handler;
    {
      std::unique_lock lock(device_->mutex_);
      // An unplug also ends the hold, so a held write returns kGone instead of waiting on.
      auto free = [&] { return !device_->holdWrites_ || device_->gone_; };
      if (timeoutMs < 0) {
        device_->changed_.wait(lock, free);
      } else if (!device_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), free)) {
        return HidIoResult::kTimeout;
      }
      if (device_->gone_) {
        return HidIoResult::kGone;
      }
      // A failed write is neither recorded nor handed to the handler. After FailWrites(error, 2),
      // the next two writes that get this far fail and the third goes through.
      if (device_->writeFailures_ > 0) {
        --device_->writeFailures_;
        lastWriteError_ = device_->writeFailure_;
        return ResultOf(lastWriteError_);
      }
      if (device_->recordWrites_) {
        device_->written_.emplace_back(report.begin(), report.end());
      }
      handler = device_->writeHandler_;
    }
    // Called without the mutex, because a handler may push input or unplug, which lock it. The
    // shared pointer keeps the handler alive if another thread replaces it meanwhile.
    if (handler) {
      (*handler)(report);
    }
    return HidIoResult::kOk;
  }

  void WakeReader() override {
    std::lock_guard lock(device_->mutex_);
    // Set under the mutex, so a reader about to sleep cannot miss it. The flag belongs to this
    // connection, while the notification reaches waiters on all connections of the interface.
    woken_ = true;
    device_->changed_.notify_all();
  }

  HidIoError LastReadError() const override { return lastReadError_; }
  HidIoError LastWriteError() const override { return lastWriteError_; }

 private:
  std::shared_ptr<FakeHidInterface> device_;
  HidIoError lastReadError_;   // the reader's
  HidIoError lastWriteError_;  // the writer's
  bool woken_ = false;         // guarded by the device's mutex
};

namespace {

// Ring slots sized for a whole report up front, so that the first pass through the ring
// allocates nothing either.
std::vector<FakeHidInterface::Report> ReportSlots(std::size_t count, std::size_t reportLength) {
  std::vector<FakeHidInterface::Report> slots(count);
  for (FakeHidInterface::Report& slot : slots) {
    slot.reserve(reportLength);
  }
  return slots;
}

}  // namespace

FakeHidInterface::FakeHidInterface(HidInterfaceInfo info)
    : info_(std::move(info)),
      input_(ReportSlots(64, std::max<std::size_t>(65, info_.inputReportByteLength))) {}

void FakeHidInterface::SetOpenError(HidOpenError error) {
  std::lock_guard lock(mutex_);
  openError_ = error;
}

void FakeHidInterface::PushInputReport(std::span<const std::uint8_t> report) {
  std::lock_guard lock(mutex_);
  // Held reports stay out of the ring, so Read cannot see them until the hold ends.
  if (holdInput_) {
    heldInput_.emplace_back(report.begin(), report.end());
    ++heldSinceHold_;
    changed_.notify_all();
    return;
  }
  QueueInputLocked(report);
}

void FakeHidInterface::QueueInputLocked(std::span<const std::uint8_t> report) {
  if (inputCount_ == input_.size()) {
    // Full: unroll the ring into a larger one (only while the traffic grows).
    std::vector<Report> larger = ReportSlots(input_.size() * 2, report.size());
    // Copies in reading order, oldest first. With 64 full slots and the head at 10, slot 10 moves
    // to 0 and slot 0 to 54; the new report then goes to slot 64.
    for (std::size_t i = 0; i < inputCount_; ++i) {
      larger[i] = std::move(input_[(inputHead_ + i) % input_.size()]);
    }
    input_ = std::move(larger);
    inputHead_ = 0;
  }
  // assign reuses the slot's storage, so a ring that has stopped growing takes reports without
  // allocating.
  input_[(inputHead_ + inputCount_) % input_.size()].assign(report.begin(), report.end());
  ++inputCount_;
  changed_.notify_all();
}

std::vector<FakeHidInterface::Report> FakeHidInterface::TakeWrittenReports() {
  std::lock_guard lock(mutex_);
  return std::exchange(written_, {});
}

void FakeHidInterface::SetRecordWrites(bool record) {
  std::lock_guard lock(mutex_);
  recordWrites_ = record;
}

void FakeHidInterface::SetWriteHandler(WriteHandler handler) {
  std::lock_guard lock(mutex_);
  // An empty function is stored as a null pointer, which is what Write tests for.
  writeHandler_ = handler ? std::make_shared<const WriteHandler>(std::move(handler)) : nullptr;
}

void FakeHidInterface::FailWrites(const HidIoError& error, int count) {
  std::lock_guard lock(mutex_);
  writeFailure_ = error;
  writeFailures_ = count;
}

void FakeHidInterface::HoldWrites(bool hold) {
  std::lock_guard lock(mutex_);
  holdWrites_ = hold;
  changed_.notify_all();
}

void FakeHidInterface::HoldInput(bool hold) {
  std::lock_guard lock(mutex_);
  holdInput_ = hold;
  if (hold) {
    // Reset when a hold begins, not when it ends, so WaitForHeldInput still sees the count after
    // the release.
    heldSinceHold_ = 0;
  } else {
    // Held reports join the queue in their order of arrival, but are dropped if the interface has
    // gone.
    if (!gone_) {
      for (const Report& report : heldInput_) {
        QueueInputLocked(report);
      }
    }
    heldInput_.clear();
  }
  changed_.notify_all();
}

void FakeHidInterface::WaitForHeldInput(int count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return heldSinceHold_ >= count; });
}

void FakeHidInterface::Unplug() {
  std::lock_guard lock(mutex_);
  gone_ = true;
  // Only held reports are lost; those already in the ring can still be read.
  heldInput_.clear();
  changed_.notify_all();
}

void FakeHidInterface::WaitForWaitingReader() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waitingReaders_ > 0; });
}

bool FakeHidInterface::WaitDrained(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // An empty ring is not enough: Read removes a report before the host has handled it. A reader
  // waiting again shows that the host came back for more.
  return changed_.wait_for(lock, bound, [&] { return inputCount_ == 0 && waitingReaders_ > 0; });
}

int FakeHidInterface::LiveConnections() const {
  std::lock_guard lock(mutex_);
  return liveConnections_;
}

FakeHidInterface& FakeHidBackend::Add(HidInterfaceInfo info) {
  std::lock_guard lock(mutex_);
  if (info.path.empty()) {
    info.path = "fake:" + std::to_string(all_.size());
  }
  auto device = std::make_shared<FakeHidInterface>(std::move(info));
  // Remove takes the interface out of present_ only, so this second share keeps the returned
  // reference valid.
  all_.push_back(device);
  present_.push_back(device);
  return *device;
}

FakeHidInterface& FakeHidBackend::Add(std::uint16_t vendorId, std::uint16_t productId,
                                      std::uint8_t outputReportId) {
  HidInterfaceInfo info;
  info.vendorId = vendorId;
  info.productId = productId;
  info.inputReportByteLength = 65;
  info.outputReportByteLength = 65;
  info.outputReportId = outputReportId;
  return Add(std::move(info));
}

void FakeHidBackend::Remove(const FakeHidInterface& device) {
  std::lock_guard lock(mutex_);
  // The interface is not marked gone: connections already open go on working, unlike after Unplug.
  std::erase_if(present_, [&](const auto& d) { return d.get() == &device; });
}

void FakeHidBackend::SetEnumerateHook(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  enumerateHook_ = std::move(hook);
}

int FakeHidBackend::EnumerateCount() const {
  std::lock_guard lock(mutex_);
  return enumerateCount_;
}

std::vector<HidInterfaceInfo> FakeHidBackend::Enumerate() {
  std::function<void(int)> hook;
  int number = 0;
  {
    std::lock_guard lock(mutex_);
    hook = enumerateHook_;
    number = enumerateCount_++;
  }
  // Runs without the mutex, so the hook may call Add or Remove, and before the list is copied, so
  // its change shows in this same enumeration.
  if (hook) {
    hook(number);
  }
  std::vector<std::shared_ptr<FakeHidInterface>> present;
  {
    std::lock_guard lock(mutex_);
    present = present_;
  }
  std::vector<HidInterfaceInfo> result;
  for (const auto& device : present) {
    // The backend's mutex is already released, so the two locks are never held together here.
    std::lock_guard lock(device->mutex_);
    if (!device->gone_) {
      result.push_back(device->info_);
    }
  }
  return result;
}

std::unique_ptr<HidConnection> FakeHidBackend::Open(const HidInterfaceInfo& info,
                                                    HidOpenError* error) {
  std::shared_ptr<FakeHidInterface> device;
  {
    std::lock_guard lock(mutex_);
    for (const auto& d : present_) {
      if (d->info_.path == info.path) {
        device = d;
      }
    }
  }
  // Stays kAbsent when no present interface has the path. An interface that has gone reports the
  // same, whatever SetOpenError chose.
  HidOpenError failure = HidOpenError::kAbsent;
  if (device) {
    std::lock_guard lock(device->mutex_);
    failure = device->gone_ ? HidOpenError::kAbsent : device->openError_;
  }
  if (failure != HidOpenError::kNone) {
    if (error) {
      *error = failure;
    }
    return nullptr;
  }
  if (error) {
    *error = HidOpenError::kNone;
  }
  return std::make_unique<FakeHidConnection>(device);
}

}  // namespace tbr

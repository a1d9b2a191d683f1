/*
 * Simulates HID devices in memory behind the connection and backend interfaces. The backend keeps
 * one list of devices it created and one of those present; enumerating and opening look at the
 * second. A connection shares its device's state under the device's mutex, with one condition
 * variable for changes that a blocked read or write waits on. Pushed input reports queue until a
 * read takes them, while written reports are stored and then passed to an optional handler.
 */
#include "link/fake_hid_backend.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace tbr {

class FakeHidConnection final : public HidConnection {
 public:
  // Shares ownership, so the device outlives its connections. The open count keeps growing, while
  // the live count drops again in the destructor.
  explicit FakeHidConnection(std::shared_ptr<FakeHidInterface> device)
      : device_(std::move(device)) {
    std::lock_guard lock(device_->mutex_);
    ++device_->openCount_;
    ++device_->liveConnections_;
  }

  ~FakeHidConnection() override {
    std::lock_guard lock(device_->mutex_);
    --device_->liveConnections_;
  }

  // A negative timeout waits without limit. When several conditions hold, the order below decides:
  // woken, then queued input, then gone, then time-out.
  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    std::unique_lock lock(device_->mutex_);
    auto ready = [&] { return woken_ || !device_->input_.empty() || device_->gone_; };
    // Raised and announced with the mutex held. WaitForWaitingReader can see the count only once
    // the wait below releases the mutex, so the reader is then really blocked.
    ++device_->waitingReaders_;
    device_->changed_.notify_all();
    if (timeoutMs < 0) {
      device_->changed_.wait(lock, ready);
    } else {
      device_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    --device_->waitingReaders_;
    // The flag is not cleared, so after a wake later reads on this connection return at once, even
    // with reports queued.
    if (woken_) {
      return HidIoResult::kWoken;
    }
    // Tested before gone_, so reports queued before an unplug are still delivered.
    if (!device_->input_.empty()) {
      const FakeHidInterface::Report& next = device_->input_.front();
      // A longer report is cut to the buffer and a shorter one padded: 3 bytes read into 65 leave
      // bytes 3 to 64 zero.
      const std::size_t n = std::min(next.size(), report.size());
      std::fill(report.begin(), report.end(), 0);
      std::memcpy(report.data(), next.data(), n);
      device_->input_.pop_front();
      return HidIoResult::kOk;
    }
    return device_->gone_ ? HidIoResult::kGone : HidIoResult::kTimeout;
  }

  HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) override {
    std::function<void(const FakeHidInterface::Report&)> handler;
    FakeHidInterface::Report copy(report.begin(), report.end());
    {
      std::unique_lock lock(device_->mutex_);
      // Held writes wait until released or until the device goes. A time-out returns before
      // anything is stored, and the handler is not called.
      auto free = [&] { return !device_->holdWrites_ || device_->gone_; };
      if (timeoutMs < 0) {
        device_->changed_.wait(lock, free);
      } else if (!device_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), free)) {
        return HidIoResult::kTimeout;
      }
      if (device_->gone_) {
        return HidIoResult::kGone;
      }
      device_->written_.push_back(copy);
      // Copied so that it can run after the lock is released: a handler that answers with
      // PushInputReport takes this same mutex.
      handler = device_->writeHandler_;
    }
    if (handler) {
      handler(copy);
    }
    return HidIoResult::kOk;
  }

  void WakeReader() override {
    std::lock_guard lock(device_->mutex_);
    woken_ = true;
    device_->changed_.notify_all();
  }

 private:
  std::shared_ptr<FakeHidInterface> device_;
  bool woken_ = false;  // guarded by the device's mutex
};

void FakeHidInterface::SetOpenError(HidOpenError error) {
  std::lock_guard lock(mutex_);
  openError_ = error;
}

void FakeHidInterface::PushInputReport(Report report) {
  std::lock_guard lock(mutex_);
  input_.push_back(std::move(report));
  changed_.notify_all();
}

std::vector<FakeHidInterface::Report> FakeHidInterface::TakeWrittenReports() {
  std::lock_guard lock(mutex_);
  // Leaves an empty list behind, so each written report is handed out once.
  return std::exchange(written_, {});
}

void FakeHidInterface::SetWriteHandler(std::function<void(const Report&)> handler) {
  std::lock_guard lock(mutex_);
  writeHandler_ = std::move(handler);
}

void FakeHidInterface::HoldWrites(bool hold) {
  std::lock_guard lock(mutex_);
  holdWrites_ = hold;
  changed_.notify_all();
}

void FakeHidInterface::Unplug() {
  std::lock_guard lock(mutex_);
  gone_ = true;
  changed_.notify_all();
}

void FakeHidInterface::WaitForWaitingReader() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waitingReaders_ > 0; });
}

int FakeHidInterface::OpenCount() const {
  std::lock_guard lock(mutex_);
  return openCount_;
}

int FakeHidInterface::LiveConnections() const {
  std::lock_guard lock(mutex_);
  return liveConnections_;
}

FakeHidInterface& FakeHidBackend::Add(HidInterfaceInfo info) {
  std::lock_guard lock(mutex_);
  if (info.path.empty()) {
    // Numbered from all_, which Remove does not shrink, so a removed device's number is not used
    // again: the first is "fake:0".
    info.path = "fake:" + std::to_string(all_.size());
  }
  auto device = std::make_shared<FakeHidInterface>(std::move(info));
  // This list keeps the device alive after Remove, so the returned reference stays usable as long
  // as the backend.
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

// Hides the device from later enumerations and opens. Existing connections keep working; Unplug is
// what ends those.
void FakeHidBackend::Remove(const FakeHidInterface& device) {
  std::lock_guard lock(mutex_);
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
    // The hook gets the number of earlier calls, 0 for the first.
    number = enumerateCount_++;
  }
  // Runs unlocked and before the list is copied, so a hook may call Add or Remove and this same
  // enumeration shows the effect.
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
  // Stays in place when no present device has the path. A gone device also reports absent,
  // whatever open error was set for it.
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

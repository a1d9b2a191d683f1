/*
 * Runs numbered commands against one device link and keeps copies of what the last one left
 * behind. Open builds the link, Dispatch finds the handler and runs it on the shared argument
 * block, and Close frees the link so that Open can build another. The status values, mode and
 * flags are atomics and can be read without waiting for a running command.
 */
#include "link/device_comm_app.h"

#include <new>

#include "common/device_ids.h"
#include "link/result_code.h"

namespace tbr {

CDeviceCommApp::CDeviceCommApp(CommandTable table, const Timing& timing, HidBackend* backend)
    : table_(table), timing_(timing), backend_(backend) {}

CDeviceCommApp::~CDeviceCommApp() {
  {
    std::lock_guard hold(lock_);
    if (link_) {
      link_->Close();
      link_.reset();
    }
    linkMode_.store(kModeNone);
    open_.store(0);
  }
  connected_.store(0);
}

bool CDeviceCommApp::Open(int mode) {
  std::unique_lock hold(lock_);
  if (link_) {
    return false;  // the link in place keeps working
  }
  int productId = 0;
  if (mode == kModeNormal) {
    productId = kProductIdNormal;
  } else if (mode == kModeUpdate) {
    productId = kProductIdUpdate;
  } else {
    return false;
  }
  // The link holds several large buffers; without memory the channel stays closed.
  std::unique_ptr<DeviceLink> link(new (std::nothrow) DeviceLink(timing_, backend_));
  if (!link) {
    return false;
  }
  if (!link->Open(productId)) {
    link->Close();
    return false;
  }
  // Reached only once the device is open, so a failed Open leaves link_ null and the mode and
  // flags as they were.
  link_ = std::move(link);
  linkMode_.store(mode);
  open_.store(1);
  hold.unlock();
  connected_.store(1);
  return true;
}

int CDeviceCommApp::Close() {
  std::lock_guard hold(lock_);
  if (open_.load() != 1) {
    return 0;
  }
  if (link_) {
    link_->Close();
    link_.reset();
  }
  linkMode_.store(kModeNone);
  open_.store(0);
  return 0;
}

CommandHandler CDeviceCommApp::FindHandler(std::uint32_t number) const {
  for (const CommandEntry& entry : table_) {
    if (entry.number == number) {
      return entry.handler;
    }
  }
  return nullptr;
}

int CDeviceCommApp::Dispatch(std::uint32_t number) {
  std::lock_guard hold(lock_);
  // Cleared before the link check, so a dispatch without a link does not show the previous
  // command's failure; lastStatus_ and lastStatusDetail_ do keep their old values then.
  lastFailure_ = RequestFailure{};
  lastTransfer_ = TransferDetail{};
  if (!link_) {
    return kResultNoLink;
  }
  // lock_ stays held as well while the handler runs, which keeps a Close on another thread from
  // freeing the link under it.
  std::lock_guard holdLink(link_->Lock());
  link_->Transfer() = TransferDetail{};
  const CommandHandler handler = FindHandler(number);
  const int result = handler != nullptr ? handler(*link_, &args_) : kResultNoCommand;
  lastStatus_.store(link_->LastStatus());
  lastStatusDetail_.store(link_->LastStatusDetail());
  // A handler may succeed although one of its requests failed; lastFailure_ then stays empty.
  if (result != kResultOk) {
    lastFailure_ = link_->LastFailure();
  }
  lastTransfer_ = link_->Transfer();
  return result;
}

RequestFailure CDeviceCommApp::LastFailure() const {
  // Waits for a command running on another thread; the copy is made before the lock is released.
  std::lock_guard hold(lock_);
  return lastFailure_;
}

TransferDetail CDeviceCommApp::LastTransfer() const {
  std::lock_guard hold(lock_);
  return lastTransfer_;
}

}  // namespace tbr

#include "link/device_link.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/device_ids.h"
#include "link/main_window.h"
#include "link/result_code.h"

namespace tbr {

namespace {

constexpr std::uint8_t kMarkerRequestFirst = 0x80;
constexpr std::uint8_t kMarkerRequestMiddle = 0x81;
constexpr std::uint8_t kMarkerRequestLast = 0x82;

constexpr std::uint8_t kMarkerResponseFirst = 0x83;
constexpr std::uint8_t kMarkerResponseMiddle = 0x84;
constexpr std::uint8_t kMarkerResponseLast = 0x85;
constexpr std::uint8_t kMarkerStreamFirst = 0xA0;
constexpr std::uint8_t kMarkerStreamMiddle = 0xA1;
constexpr std::uint8_t kMarkerStreamLast = 0xA2;

constexpr std::uint8_t kNoticeKind = 4;

// A response whose payload length is at most this fits in its first report (8 + 55).
constexpr std::size_t kResponseOneReportLimit = 55;
constexpr std::size_t kResponseLengthOffset = 6;
// A stream message whose N is at most this fits in its first report (2 + 61).
constexpr std::size_t kStreamOneReportLimit = 61;
constexpr std::size_t kStreamLengthOffset = 0;

constexpr std::size_t kStatusOffset = 4;
constexpr std::size_t kStatusDetailOffset = 5;
constexpr std::uint8_t kStatusOk = 0x00;
constexpr std::uint8_t kStatusOkAlt = 0xFE;

std::size_t ReadLe16(const std::uint8_t* at) {
  return static_cast<std::size_t>(at[0]) | (static_cast<std::size_t>(at[1]) << 8);
}

}  // namespace

DeviceLink::DeviceLink(const Timing& timing, HidBackend* backend)
    : device_(backend), timing_(timing) {}

DeviceLink::~DeviceLink() {
  Close();
}

bool DeviceLink::Open(int productId) {
  if (receiveThread_.joinable() || device_.IsOpen()) {
    return false;
  }
  notifyCallback_.store(&NotifyMainWindow);
  inputReportLength_ = kReportLength;
  outputReportLength_ = kReportLength;
  if (!device_.Open(kUsbVendorId, productId, inputReportLength_, outputReportLength_, 0)) {
    return false;
  }
  // Our report buffers hold exactly one payload; refuse anything that would not fit.
  if (device_.InputReportByteLength() != inputReportLength_ + 1 ||
      device_.OutputReportByteLength() != outputReportLength_ + 1) {
    return false;
  }
  try {
    receiveThread_ = std::thread([this] { ReceiveLoop(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::chrono::milliseconds DeviceLink::CommandTimeout(std::uint32_t nominalMs) const {
  return timing_.Command(std::chrono::milliseconds(nominalMs));
}

int DeviceLink::SendRequest(const std::uint8_t* frame, std::uint32_t length,
                            std::uint32_t timeoutMs) {
  {
    // Reset the response signal first: whatever arrived before this request (a late
    // answer to an abandoned one) must not pass for its response.
    std::lock_guard hold(signalMutex_);
    queuedCount_ = 0;
  }
  if (length == 0 || frame == nullptr) {
    return kResultEmptyRequest;
  }
  // Open accepts only a device whose output reports carry exactly one fragment; a link
  // that is not open fails at its first write.
  const std::size_t fragment = kFragmentLength;

  const int writeTimeout = static_cast<int>(timing_.reportWrite.count());
  std::size_t sent = 0;
  while (sent < length) {
    const std::size_t chunk = std::min<std::size_t>(fragment, length - sent);
    const bool first = sent == 0;
    const bool last = sent + chunk == length;
    std::uint8_t marker = kMarkerRequestMiddle;
    if (first) {
      marker = kMarkerRequestFirst;  // also the only report of a short request
    } else if (last) {
      marker = kMarkerRequestLast;
    }
    outgoingReport_[0] = marker;
    std::memcpy(&outgoingReport_[1], frame + sent, chunk);
    std::fill(outgoingReport_.begin() + 1 + static_cast<std::ptrdiff_t>(chunk),
              outgoingReport_.end(), std::uint8_t{0});
    if (!device_.WriteReport(outgoingReport_.data(), writeTimeout)) {
      return kResultTimeout;
    }
    sent += chunk;
  }

  std::unique_lock hold(signalMutex_);
  const auto answered = [this] { return queuedCount_ > 0 || stop_.load() != 0; };
  if (timeoutMs == kNoTimeout) {
    signalChanged_.wait(hold, answered);
  } else if (!signalChanged_.wait_for(hold, CommandTimeout(timeoutMs), answered)) {
    return kResultTimeout;
  }
  // An answer that came in before the device went away is still the answer: the device
  // leaves the bus right behind its acknowledgement of the switch into update mode.
  if (queuedCount_ == 0) {
    return kResultLinkStopped;
  }
  TakeQueuedFrame();
  hold.unlock();

  lastStatus_ = responseBuffer_[kStatusOffset];
  lastStatusDetail_ = responseBuffer_[kStatusDetailOffset];
  if (lastStatus_ == kStatusOk || lastStatus_ == kStatusOkAlt) {
    return kResultOk;
  }
  return kResultDeviceStatus;
}

bool DeviceLink::WaitNextResponse(std::uint32_t timeoutMs) {
  // A frame that came in after the last delivered one counts: the device sends its
  // Notice right behind its answer, often before the caller gets here.
  std::unique_lock hold(signalMutex_);
  const auto arrived = [this] { return queuedCount_ > 0 || stop_.load() != 0; };
  if (timeoutMs == kNoTimeout) {
    signalChanged_.wait(hold, arrived);
  } else if (!signalChanged_.wait_for(hold, CommandTimeout(timeoutMs), arrived)) {
    return false;
  }
  if (queuedCount_ > 0) {
    TakeQueuedFrame();
  }
  return true;
}

void DeviceLink::TakeQueuedFrame() {
  std::memcpy(responseBuffer_.data(), frameSlots_[queuedSlot_[0]].data(), queuedLength_[0]);
  DropOldest();
}

void DeviceLink::DropOldest() {
  for (std::size_t i = 1; i < queuedCount_; ++i) {
    queuedSlot_[i - 1] = queuedSlot_[i];
    queuedLength_[i - 1] = queuedLength_[i];
  }
  --queuedCount_;
}

void DeviceLink::Enqueue(std::size_t slot, std::size_t length) {
  if (queuedCount_ == kQueuedFrames) {
    DropOldest();
  }
  queuedSlot_[queuedCount_] = slot;
  queuedLength_[queuedCount_] = length;
  ++queuedCount_;
}

std::size_t DeviceLink::FreeSlot() const {
  for (std::size_t slot = 0; slot < frameSlots_.size(); ++slot) {
    const auto queuedEnd = queuedSlot_.begin() + static_cast<std::ptrdiff_t>(queuedCount_);
    if (slot != joiningSlot_ && std::find(queuedSlot_.begin(), queuedEnd, slot) == queuedEnd) {
      return slot;
    }
  }
  return joiningSlot_;  // unreachable: there is one slot more than the queue holds
}

void DeviceLink::Close() {
  if (receiveThread_.joinable()) {
    // The flag goes up before the read is aborted, so the thread ends silently.
    stop_.store(1);
    device_.AbortRead();
    receiveThread_.join();
  }
  device_.Close();
  notifyCallback_.store(nullptr);
  streamCallback_.store(nullptr);
}

void DeviceLink::ReceiveLoop() {
  while (stop_.load() == 0) {
    if (!device_.ReadReport(incomingReport_.data(), -1)) {
      LinkLost();
      return;
    }
    HandleReport(incomingReport_.data());
  }
  WakeSender();
}

void DeviceLink::LinkLost() {
  if (stop_.load() == 0 && transferActive_.load() == 0) {
    if (NotifyCallback notify = notifyCallback_.load()) {
      notify(kLinkLostCode, 0);
    }
  }
  // The flag is stored before the sender is woken (both under signalMutex_'s
  // ordering), so a woken sender always finds it and answers kResultLinkStopped.
  stop_.store(1);
  WakeSender();
}

void DeviceLink::WakeSender() {
  { std::lock_guard hold(signalMutex_); }
  signalChanged_.notify_all();
}

void DeviceLink::HandleReport(const std::uint8_t* report) {
  const std::uint8_t marker = report[0];
  const std::uint8_t* fragment = report + 1;
  switch (marker) {
    case kMarkerResponseFirst:
    case kMarkerResponseMiddle:
    case kMarkerResponseLast: {
      const Fragment kind = marker == kMarkerResponseFirst    ? Fragment::kFirst
                            : marker == kMarkerResponseMiddle ? Fragment::kMiddle
                                                              : Fragment::kLast;
      if (Join(responseJoiner_, frameSlots_[joiningSlot_].data(), kind, fragment,
               kResponseOneReportLimit, kResponseLengthOffset)) {
        PublishJoinedResponse();
      }
      return;
    }
    case kMarkerStreamFirst:
      HandleStream(Fragment::kFirst, fragment);
      return;
    case kMarkerStreamMiddle:
      HandleStream(Fragment::kMiddle, fragment);
      return;
    case kMarkerStreamLast:
      HandleStream(Fragment::kLast, fragment);
      return;
    default:
      break;
  }
  if ((marker & 0xF0) == 0x90) {
    if (fragment[0] == kNoticeKind) {
      PublishNotice(fragment);
    } else {
      HandleNotification(fragment);
    }
  }
  // Every other marker is ignored.
}

bool DeviceLink::Join(Joiner& joiner, std::uint8_t* buffer, Fragment kind,
                      const std::uint8_t* fragment, std::size_t oneReportLimit,
                      std::size_t lengthOffset) {
  switch (kind) {
    case Fragment::kFirst:
      // A first fragment always starts afresh.
      std::memcpy(buffer, fragment, kFragmentLength);
      joiner.position = kFragmentLength;
      joiner.inProgress = ReadLe16(buffer + lengthOffset) > oneReportLimit;
      return !joiner.inProgress;
    case Fragment::kMiddle:
      if (!joiner.inProgress) {
        return false;
      }
      std::memcpy(buffer + joiner.position, fragment, kFragmentLength);
      joiner.position += kFragmentLength;
      if (joiner.position > kJoinLimit) {
        joiner = Joiner{};
      }
      return false;
    case Fragment::kLast:
      if (!joiner.inProgress) {
        return false;
      }
      std::memcpy(buffer + joiner.position, fragment, kFragmentLength);
      joiner.position += kFragmentLength;
      joiner.inProgress = false;
      // The last marker alone completes a message; its length field is not compared.
      if (joiner.position > kJoinLimit) {
        joiner.position = 0;
        return false;
      }
      return true;
  }
  return false;
}

void DeviceLink::PublishJoinedResponse() {
  {
    std::lock_guard hold(signalMutex_);
    Enqueue(joiningSlot_, responseJoiner_.position);
    joiningSlot_ = FreeSlot();
  }
  signalChanged_.notify_all();
}

void DeviceLink::PublishNotice(const std::uint8_t* fragment) {
  // A slot of its own: a response being joined stays intact.
  {
    std::lock_guard hold(signalMutex_);
    if (queuedCount_ == kQueuedFrames) {
      DropOldest();
    }
    const std::size_t slot = FreeSlot();
    std::memcpy(frameSlots_[slot].data(), fragment, kFragmentLength);
    Enqueue(slot, kFragmentLength);
  }
  signalChanged_.notify_all();
}

void DeviceLink::HandleNotification(const std::uint8_t* fragment) {
  std::memcpy(notificationBuffer_.data(), fragment, kFragmentLength);
  NotifyCallback notify = notifyCallback_.load();
  if (notify == nullptr) {
    return;
  }
  const int subCode = fragment[0];
  switch (subCode) {
    case 1:
    case 2:
    case 5:
    case 7:
      notify(subCode, fragment[1]);
      return;
    case 3:
      notify(subCode, fragment[1] * 256 + fragment[2]);
      return;
    default:
      return;  // other sub-codes are dropped
  }
}

void DeviceLink::HandleStream(Fragment kind, const std::uint8_t* fragment) {
  if (!Join(streamJoiner_, streamBuffer_.data(), kind, fragment, kStreamOneReportLimit,
            kStreamLengthOffset)) {
    return;
  }
  const std::size_t n = ReadLe16(streamBuffer_.data() + kStreamLengthOffset);
  // 2 + 65,535 stays inside the buffer, whatever N claims.
  streamBuffer_[2 + n] = 0;
  if (StreamCallback stream = streamCallback_.load()) {
    stream(streamBuffer_[2], streamBuffer_.data() + 3, static_cast<int>(n));
  }
}

}  // namespace tbr

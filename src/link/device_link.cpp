#include "link/device_link.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/device_ids.h"
#include "common/wire_format.h"
#include "link/main_window.h"
#include "link/result_code.h"

namespace tbr {

namespace {

constexpr std::size_t kStreamLengthOffset = stream_field::kLength;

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
  inputReportLength_ = static_cast<int>(kReportLength);
  outputReportLength_ = static_cast<int>(kReportLength);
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

void DeviceLink::NoteBadAnswer(AnswerCheck check, std::uint32_t expected, std::uint32_t actual) {
  lastFailure_.kind = RequestFailureKind::kBadAnswer;
  lastFailure_.check = check;
  lastFailure_.expected = expected;
  lastFailure_.actual = actual;
}

void DeviceLink::NoteWriteError() {
  lastFailure_.kind = RequestFailureKind::kWriteError;
  lastFailure_.io = device_.LastWriteError();
}

void DeviceLink::NoteNoAnswer(std::uint32_t nominalMs) {
  lastFailure_.kind = RequestFailureKind::kNoAnswer;
  lastFailure_.timeoutMs = static_cast<std::uint32_t>(CommandTimeout(nominalMs).count());
}

void DeviceLink::NoteStopped() {
  lastFailure_.kind = RequestFailureKind::kLinkStopped;
  lastFailure_.io = device_.LastReadError();
}

int DeviceLink::SendRequest(const std::uint8_t* frame, std::uint32_t length,
                            std::uint32_t timeoutMs) {
  lastFailure_ = RequestFailure{};
  if (frame != nullptr && length >= frame_field::kCode + 2) {
    lastFailure_.command = *ReadLe16(std::span(frame, length), frame_field::kCode);
  }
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
    std::uint8_t reportMarker = marker::kRequestMiddle;
    if (first) {
      reportMarker = marker::kRequestFirst;  // also the only report of a short request
    } else if (last) {
      reportMarker = marker::kRequestLast;
    }
    outgoingReport_[kReportMarkerOffset] = reportMarker;
    std::memcpy(&outgoingReport_[kFragmentOffset], frame + sent, chunk);
    std::fill(outgoingReport_.begin() + static_cast<std::ptrdiff_t>(kFragmentOffset + chunk),
              outgoingReport_.end(), std::uint8_t{0});
    if (!device_.WriteReport(outgoingReport_.data(), writeTimeout)) {
      NoteWriteError();
      return kResultTimeout;
    }
    sent += chunk;
  }

  std::unique_lock hold(signalMutex_);
  const auto answered = [this] { return queuedCount_ > 0 || stop_.load() != 0; };
  if (timeoutMs == kNoTimeout) {
    signalChanged_.wait(hold, answered);
  } else if (!signalChanged_.wait_for(hold, CommandTimeout(timeoutMs), answered)) {
    NoteNoAnswer(timeoutMs);
    return kResultTimeout;
  }
  // An answer that came in before the device went away is still the answer: the device
  // leaves the bus right behind its acknowledgement of the switch into update mode.
  if (queuedCount_ == 0) {
    hold.unlock();
    NoteStopped();
    return kResultLinkStopped;
  }
  TakeQueuedFrame();
  hold.unlock();

  lastStatus_ = responseBuffer_[frame_field::kStatus];
  lastStatusDetail_ = responseBuffer_[frame_field::kStatusDetail];
  if (IsSuccessStatus(responseBuffer_[frame_field::kStatus])) {
    return kResultOk;
  }
  lastFailure_.kind = RequestFailureKind::kDeviceStatus;
  lastFailure_.status = lastStatus_;
  lastFailure_.statusDetail = lastStatusDetail_;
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
    NoteNoAnswer(timeoutMs);
    return false;
  }
  if (queuedCount_ > 0) {
    TakeQueuedFrame();
  } else {
    hold.unlock();
    NoteStopped();
  }
  return true;
}

void DeviceLink::TakeQueuedFrame() {
  std::memcpy(responseBuffer_.data(), frameSlots_[queuedSlot_[0]].data(), queuedLength_[0]);
  responseLength_ = queuedLength_[0];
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
  // ordering), so a woken sender always finds it: with no answer queued it answers
  // kResultLinkStopped.
  stop_.store(1);
  WakeSender();
}

void DeviceLink::WakeSender() {
  { std::lock_guard hold(signalMutex_); }
  signalChanged_.notify_all();
}

void DeviceLink::HandleReport(const std::uint8_t* report) {
  const std::uint8_t reportMarker = report[kReportMarkerOffset];
  const std::uint8_t* fragment = report + kFragmentOffset;
  switch (reportMarker) {
    case marker::kResponseFirst:
    case marker::kResponseMiddle:
    case marker::kResponseLast: {
      const Fragment kind = reportMarker == marker::kResponseFirst    ? Fragment::kFirst
                            : reportMarker == marker::kResponseMiddle ? Fragment::kMiddle
                                                                      : Fragment::kLast;
      if (Join(responseJoiner_, frameSlots_[joiningSlot_].data(), kind, fragment,
               {frame_field::kLength, kFrameHeaderSize})) {
        PublishJoinedResponse();
      }
      return;
    }
    case marker::kStreamFirst:
      HandleStream(Fragment::kFirst, fragment);
      return;
    case marker::kStreamMiddle:
      HandleStream(Fragment::kMiddle, fragment);
      return;
    case marker::kStreamLast:
      HandleStream(Fragment::kLast, fragment);
      return;
    default:
      break;
  }
  if (IsDeviceMessageMarker(reportMarker)) {
    if (IsNoticeFragment(std::span(fragment, kFragmentLength))) {
      PublishNotice(fragment);
    } else {
      HandleNotification(fragment);
    }
  }
  // Every other marker is ignored.
}

bool DeviceLink::Join(Joiner& joiner, std::uint8_t* buffer, Fragment kind,
                      const std::uint8_t* fragment, LengthField length) {
  const auto announced = [&] {
    return length.countsFrom +
           ReadLe16(std::span(buffer, kFragmentLength), length.offset).value_or(0);
  };
  switch (kind) {
    case Fragment::kFirst:
      // A first fragment always starts afresh.
      std::memcpy(buffer, fragment, kFragmentLength);
      joiner.position = kFragmentLength;
      joiner.inProgress = announced() > kFragmentLength;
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
      // A message is whole or dropped: one that ends short of its announced length lost
      // a report on the way, and its tail would be left-overs of an earlier message.
      if (joiner.position > kJoinLimit || joiner.position < announced()) {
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
  // Sub-codes outside the delivered ones are dropped.
  if (const std::optional<Notification> n = ParseNotification(notificationBuffer_)) {
    notify(n->code, n->value);
  }
}

void DeviceLink::HandleStream(Fragment kind, const std::uint8_t* fragment) {
  if (!Join(streamJoiner_, streamBuffer_.data(), kind, fragment,
            {stream_field::kLength, stream_field::kType})) {
    return;
  }
  const std::size_t n = ReadLe16(streamBuffer_, kStreamLengthOffset).value_or(0);
  // 2 + 65,535 stays inside the buffer, whatever N claims.
  streamBuffer_[stream_field::kType + n] = 0;
  if (StreamCallback stream = streamCallback_.load()) {
    stream(streamBuffer_[stream_field::kType], streamBuffer_.data() + stream_field::kData,
           static_cast<int>(n));
  }
}

}  // namespace tbr

#include "hid/hid_device.h"

#include <algorithm>
#include <cstring>

namespace tbr {

namespace {

// Payload lengths the device layer accepts: a HID report of more than 256 payload bytes
// is refused before anything is enumerated.
constexpr int kMaxPayloadLength = 256;

// The report length an interface must have for a payload length: payload + report ID,
// or no report of that kind at all for payload 0.
int ReportLengthFor(int payloadLength) {
  return payloadLength == 0 ? 0 : payloadLength + 1;
}

bool Matches(const HidInterfaceInfo& info, int vendorId, int productId, int inputPayloadLength,
             int outputPayloadLength) {
  if (vendorId == 0 && productId == 0) {
    return true;
  }
  return info.vendorId == vendorId && info.productId == productId &&
         info.inputReportByteLength == ReportLengthFor(inputPayloadLength) &&
         info.outputReportByteLength == ReportLengthFor(outputPayloadLength);
}

bool SameInterface(const HidInterfaceInfo& a, const HidInterfaceInfo& b) {
  return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId &&
         a.inputReportByteLength == b.inputReportByteLength &&
         a.outputReportByteLength == b.outputReportByteLength &&
         a.outputReportId == b.outputReportId;
}

// The kind a result names when the backend kept no reason of its own.
HidIoError FromResult(HidIoResult result, const HidIoError& kept) {
  if (kept.IsSet())
    return kept;
  switch (result) {
    case HidIoResult::kGone:
      return HidIoError::Make(HidErrorKind::kGone, 0, {}, {});
    case HidIoResult::kTimeout:
      return HidIoError::Make(HidErrorKind::kTimeout, 0, {}, {});
    default:
      return HidIoError::Make(HidErrorKind::kOther, 0, {}, {});
  }
}

}  // namespace

HidDevice::HidDevice(HidBackend* backend) : backend_(backend ? backend : &DefaultBackend()) {}

// Owners close before they destroy; closing again here only guards against a forgotten
// Close.
HidDevice::~HidDevice() {
  Close();
}

bool HidDevice::Open(int vendorId, int productId, int inputPayloadLength, int outputPayloadLength,
                     int index) {
  if (connection_) {
    Close();
  }
  vendorId_ = vendorId;
  productId_ = productId;
  inputPayloadLength_ = inputPayloadLength;
  outputPayloadLength_ = outputPayloadLength;
  index_ = index;
  lastOpenError_ = HidOpenError::kNone;
  {
    std::lock_guard hold(errorMutex_);
    lastReadError_ = HidIoError{};
    lastWriteError_ = HidIoError{};
  }

  // Negative lengths or indexes describe no interface; refuse them like oversized ones.
  if (inputPayloadLength > kMaxPayloadLength || outputPayloadLength > kMaxPayloadLength ||
      inputPayloadLength < 0 || outputPayloadLength < 0 || index < 0) {
    lastOpenError_ = HidOpenError::kOther;
    return false;
  }
  if (!OpenInterface(vendorId, productId, inputPayloadLength, outputPayloadLength, index)) {
    Close();
    return false;
  }
  open_.store(1);
  return true;
}

int HidDevice::FindInterface(int vendorId, int productId, int inputPayloadLength,
                             int outputPayloadLength, int index, HidInterfaceInfo* found) {
  const std::vector<HidInterfaceInfo> interfaces = backend_->Enumerate();
  // Without a match, the first reason a matching interface could not be opened tells the
  // caller more than "absent" (typically a missing udev rule).
  HidOpenError firstFailure = HidOpenError::kAbsent;
  int matchCount = 0;
  for (std::size_t position = 0; position < interfaces.size(); ++position) {
    const HidInterfaceInfo& info = interfaces[position];
    if (!Matches(info, vendorId, productId, inputPayloadLength, outputPayloadLength)) {
      continue;
    }
    // Only interfaces that can be opened count, as in the second pass.
    HidOpenError error = HidOpenError::kNone;
    if (!backend_->Open(info, &error)) {
      if (firstFailure == HidOpenError::kAbsent && error != HidOpenError::kNone) {
        firstFailure = error;
      }
      continue;
    }
    if (matchCount == index) {
      if (found) {
        *found = info;
      }
      return static_cast<int>(position);
    }
    ++matchCount;
  }
  lastOpenError_ = firstFailure;
  return -1;
}

bool HidDevice::OpenInterface(int vendorId, int productId, int inputPayloadLength,
                              int outputPayloadLength, int index) {
  HidInterfaceInfo found;
  const int position =
      FindInterface(vendorId, productId, inputPayloadLength, outputPayloadLength, index, &found);
  if (position < 0) {
    return false;
  }
  // The device list may have changed since the first pass (a re-enumeration, another
  // device plugged in): open the position only if it still names the interface that
  // matched.
  const std::vector<HidInterfaceInfo> interfaces = backend_->Enumerate();
  if (static_cast<std::size_t>(position) >= interfaces.size()) {
    lastOpenError_ = HidOpenError::kAbsent;
    return false;
  }
  const HidInterfaceInfo& info = interfaces[static_cast<std::size_t>(position)];
  if (!SameInterface(info, found)) {
    lastOpenError_ = HidOpenError::kDescriptorMismatch;
    return false;
  }
  HidOpenError error = HidOpenError::kNone;
  std::unique_ptr<HidConnection> connection = backend_->Open(info, &error);
  if (!connection) {
    lastOpenError_ = error == HidOpenError::kNone ? HidOpenError::kOther : error;
    return false;
  }
  info_ = info;
  connection_ = std::move(connection);
  inputReport_.assign(static_cast<std::size_t>(std::max(info.inputReportByteLength, 0)), 0);
  outputReport_.assign(static_cast<std::size_t>(std::max(info.outputReportByteLength, 0)), 0);
  return true;
}

bool HidDevice::ReadReport(std::uint8_t* destination, int timeoutMs) {
  // After AbortRead every read fails until the next Open, also one that would wait
  // without limit.
  if (open_.load() != 1 || !connection_ || inputReport_.empty()) {
    return false;
  }
  const int timeout = timeoutMs < -1 ? 0 : timeoutMs;
  if (const HidIoResult result = connection_->Read(inputReport_, timeout);
      result != HidIoResult::kOk) {
    // Being woken is how the link stops its reader, not a failure of the device.
    if (result != HidIoResult::kWoken)
      RecordReadError(result);
    return false;
  }
  if (open_.load() != 1) {  // AbortRead raced with a report
    return false;
  }
  std::memcpy(destination, inputReport_.data() + 1, inputReport_.size() - 1);
  return true;
}

bool HidDevice::WriteReport(const std::uint8_t* source, int timeoutMs) {
  if (open_.load() != 1 || !connection_ || outputReport_.empty()) {
    return false;
  }
  outputReport_[0] = info_.outputReportId;
  std::memcpy(outputReport_.data() + 1, source, outputReport_.size() - 1);
  const int timeout = timeoutMs < -1 ? 0 : timeoutMs;
  const HidIoResult result = connection_->Write(outputReport_, timeout);
  if (result != HidIoResult::kOk) {
    RecordWriteError(result);
    return false;
  }
  return true;
}

void HidDevice::RecordReadError(HidIoResult result) {
  const HidIoError error = FromResult(result, connection_->LastReadError());
  std::lock_guard hold(errorMutex_);
  lastReadError_ = error;
}

void HidDevice::RecordWriteError(HidIoResult result) {
  const HidIoError error = FromResult(result, connection_->LastWriteError());
  std::lock_guard hold(errorMutex_);
  lastWriteError_ = error;
}

HidIoError HidDevice::LastReadError() const {
  std::lock_guard hold(errorMutex_);
  return lastReadError_;
}

HidIoError HidDevice::LastWriteError() const {
  std::lock_guard hold(errorMutex_);
  return lastWriteError_;
}

void HidDevice::AbortRead() {
  open_.store(0);
  if (connection_) {
    connection_->WakeReader();
  }
}

void HidDevice::Close() {
  open_.store(0);
  connection_.reset();
  info_ = HidInterfaceInfo{};
  inputReport_.clear();
  outputReport_.clear();
}

int HidDevice::InputReportByteLength() const {
  return connection_ ? info_.inputReportByteLength : 0;
}

int HidDevice::OutputReportByteLength() const {
  return connection_ ? info_.outputReportByteLength : 0;
}

}  // namespace tbr

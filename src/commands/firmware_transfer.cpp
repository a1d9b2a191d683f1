#include "commands/firmware_transfer.h"

#include <algorithm>
#include <cstring>

#include "firmware/crc16.h"
#include "firmware/firm_file.h"
#include "link/device_link.h"
#include "link/result_code.h"

namespace tbr {

namespace {

constexpr std::uint16_t kCodeStart = 0x0900;
constexpr std::uint16_t kCodeBlock = 0x0901;
constexpr std::uint16_t kCodeClose = 0x0903;
constexpr std::uint16_t kCodeSiamStart = 0x0D08;
constexpr std::uint16_t kCodeSiamBlock = 0x0D09;
constexpr std::uint16_t kCodeSiamStep = 0x0D0B;

constexpr std::uint8_t kKindSet = 0;
constexpr std::uint8_t kKindSetAck = 1;
constexpr std::uint8_t kKindNotice = 4;

constexpr std::size_t kHeaderSize = 8;
constexpr std::uint32_t kMaxBlock = 4096;
constexpr std::uint32_t kStartTimeoutMs = 5000;
constexpr std::uint32_t kBlockTimeoutMs = 5000;
constexpr std::uint32_t kSiamStepTimeoutMs = 81080;

constexpr int kStartTries = 3;
constexpr int kBlockTries = 5;
constexpr int kCloseTries = 5;
constexpr int kStepTries = 2;

constexpr std::int32_t kProgressStarted = 21;
constexpr std::int32_t kProgressBlocksMax = 98;
constexpr std::int32_t kProgressDone = 100;

// What number 0x88 announces per ComponentKind, and how long its closing request may take.
struct KindTarget {
  std::uint8_t targetType;
  std::uint32_t closeTimeoutMs;
};
constexpr KindTarget kKindTargets[] = {
    {0, 39240}, {3, 391500}, {2, 78480}, {4, 235340}, {1, 39240}, {1, 39240},
};

void PutLe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes a Set request header at the start of the link's request buffer; returns where
// the payload goes.
std::uint8_t* PutHeader(DeviceLink& link, std::uint16_t code, std::uint8_t param,
                        std::uint16_t payloadLength) {
  std::uint8_t* frame = link.RequestBuffer().data();
  frame[0] = kKindSet;
  PutLe16(frame + 1, code);
  frame[3] = param;
  frame[4] = 0;
  frame[5] = 0;
  PutLe16(frame + 6, payloadLength);
  return frame + kHeaderSize;
}

// Sends what PutHeader and the payload built; true when the answer is a SetAck for the
// same code with the expected payload length. Any failure only costs a try.
bool SendAndAccept(DeviceLink& link, std::uint16_t code, std::uint16_t payloadLength,
                   std::uint16_t answerLength, std::uint32_t timeoutMs) {
  const int rc =
      link.SendRequest(link.RequestBuffer().data(), kHeaderSize + payloadLength, timeoutMs);
  if (rc != kResultOk)
    return false;
  const auto answer = link.ResponseBuffer();
  const auto answerCode = static_cast<std::uint16_t>(answer[1] | (answer[2] << 8));
  const auto length = static_cast<std::uint16_t>(answer[6] | (answer[7] << 8));
  return answer[0] == kKindSetAck && answerCode == code && length == answerLength;
}

void Report(ProgressCallback callback, void* userData, std::int32_t value) {
  if (callback != nullptr)
    callback(value, userData);
}

// Start phase: the announcement of the whole image, up to three tries.
int SendStart(DeviceLink& link, std::uint16_t code, const std::uint8_t* image, std::uint32_t size,
              const std::uint8_t* targetType) {
  const std::uint16_t crc = Crc16(image, size);
  const std::uint16_t payloadLength = targetType != nullptr ? 7 : 6;
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    if (link.IsStopped())
      return kResultLinkStopped;
    std::uint8_t* payload = PutHeader(link, code, 0, payloadLength);
    if (targetType != nullptr)
      *payload++ = *targetType;
    PutLe32(payload, size);
    PutLe16(payload + 4, crc);
    if (SendAndAccept(link, code, payloadLength, 0, kStartTimeoutMs))
      return kResultOk;
  }
  return kResultNotAccepted;
}

// Block phase: the image in blocks of at most 4,096 bytes, up to five tries each, with
// the progress values between 21 and 98; then the device's result for the last block.
int SendBlocks(DeviceLink& link, std::uint16_t code, const std::uint8_t* image, std::uint32_t size,
               ProgressCallback callback, void* userData) {
  std::int32_t lastProgress = kProgressStarted;
  std::uint32_t offset = 0;
  std::uint8_t lastBlockResult = 0;
  while (offset < size) {
    const std::uint32_t n = std::min(kMaxBlock, size - offset);
    bool accepted = false;
    for (int attempt = 0; attempt < kBlockTries && !accepted; ++attempt) {
      if (link.IsStopped())
        return kResultLinkStopped;
      std::uint8_t* payload = PutHeader(link, code, 0, static_cast<std::uint16_t>(n + 6));
      PutLe32(payload, offset);
      PutLe16(payload + 4, Crc16(image + offset, n));
      std::memcpy(payload + 6, image + offset, n);
      accepted = SendAndAccept(link, code, static_cast<std::uint16_t>(n + 6), 1, kBlockTimeoutMs);
    }
    if (!accepted)
      return kResultNotAccepted;
    lastBlockResult = link.ResponseBuffer()[kHeaderSize];
    offset += n;
    // 64-bit so that the percentage of a large image cannot wrap around.
    const auto progress = static_cast<std::int32_t>(
        std::min<std::uint64_t>(kProgressBlocksMax, kProgressStarted + (77ull * offset) / size));
    if (progress > lastProgress) {
      lastProgress = progress;
      Report(callback, userData, progress);
    }
  }
  return lastBlockResult == 0 ? kResultOk : kResultNotAccepted;
}

// Marks the link as transferring for the lifetime of the guard.
class TransferActive {
 public:
  explicit TransferActive(DeviceLink& link) : link_(link) { link_.SetTransferActive(true); }
  ~TransferActive() { link_.SetTransferActive(false); }
  TransferActive(const TransferActive&) = delete;
  TransferActive& operator=(const TransferActive&) = delete;

 private:
  DeviceLink& link_;
};

}  // namespace

void FirmwareImageArgs::StoreInto(CommandArgs& a) const {
  std::memcpy(a.data() + kImage, &image, sizeof image);
  std::memcpy(a.data() + kSize, &size, sizeof size);
  std::memcpy(a.data() + kCallback, &callback, sizeof callback);
  std::memcpy(a.data() + kUserData, &userData, sizeof userData);
}

FirmwareImageArgs FirmwareImageArgs::LoadFrom(const CommandArgs& a) {
  FirmwareImageArgs f;
  std::memcpy(&f.image, a.data() + kImage, sizeof f.image);
  std::memcpy(&f.size, a.data() + kSize, sizeof f.size);
  std::memcpy(&f.callback, a.data() + kCallback, sizeof f.callback);
  std::memcpy(&f.userData, a.data() + kUserData, sizeof f.userData);
  return f;
}

void SiamImageArgs::StoreInto(CommandArgs& a) const {
  std::memcpy(a.data() + kImage, &image, sizeof image);
  std::memcpy(a.data() + kSize, &size, sizeof size);
  std::memcpy(a.data() + kParameters, parameters, sizeof parameters);
  std::memcpy(a.data() + kCount, &count, sizeof count);
  std::memcpy(a.data() + kCallback, &callback, sizeof callback);
  std::memcpy(a.data() + kUserData, &userData, sizeof userData);
}

SiamImageArgs SiamImageArgs::LoadFrom(const CommandArgs& a) {
  SiamImageArgs s;
  std::memcpy(&s.image, a.data() + kImage, sizeof s.image);
  std::memcpy(&s.size, a.data() + kSize, sizeof s.size);
  std::memcpy(s.parameters, a.data() + kParameters, sizeof s.parameters);
  std::memcpy(&s.count, a.data() + kCount, sizeof s.count);
  std::memcpy(&s.callback, a.data() + kCallback, sizeof s.callback);
  std::memcpy(&s.userData, a.data() + kUserData, sizeof s.userData);
  return s;
}

int WriteFirmwareImage(DeviceLink& link, CommandArgs* args) {
  if (args == nullptr)
    return kResultBadArguments;
  const FirmwareImageArgs f = FirmwareImageArgs::LoadFrom(*args);
  if (f.image == nullptr)
    return kResultImageRejected;
  CFirmFile file;
  const std::int32_t loaded = file.Load(f.image, f.size);
  if (loaded == kFirmCheckFailed)
    return kResultChecksum;
  if (loaded != kFirmOk)
    return kResultImageRejected;

  TransferActive active(link);
  const int result =
      SendFirmwareImage(link, f.image, f.size, file.GetKind(), f.callback, f.userData);
  if (result == kResultOk)
    Report(f.callback, f.userData, kProgressDone);
  return result;
}

int SendFirmwareImage(DeviceLink& link, const std::uint8_t* image, std::uint32_t size, int kind,
                      ProgressCallback callback, void* userData) {
  if (kind < 0 || kind >= static_cast<int>(std::size(kKindTargets)))
    return kResultImageRejected;
  const KindTarget target = kKindTargets[kind];

  int result = SendStart(link, kCodeStart, image, size, &target.targetType);
  if (result != kResultOk)
    return result;
  Report(callback, userData, kProgressStarted);
  result = SendBlocks(link, kCodeBlock, image, size, callback, userData);
  if (result != kResultOk)
    return result;

  for (int attempt = 0; attempt < kCloseTries; ++attempt) {
    PutHeader(link, kCodeClose, 0, 0);
    const bool accepted = SendAndAccept(link, kCodeClose, 0, 0, target.closeTimeoutMs);
    if (link.IsStopped())
      return kResultLinkStopped;
    if (accepted)
      return kResultOk;
  }
  return kResultCloseNotAccepted;
}

int WriteSiamImage(DeviceLink& link, CommandArgs* args) {
  if (args == nullptr)
    return kResultBadArguments;
  const SiamImageArgs s = SiamImageArgs::LoadFrom(*args);
  // The parameter bytes hold eight; a count beyond them would read past the block.
  if (s.count < 0 || s.count > SiamImageArgs::kMaxParameters)
    return kResultBadArguments;
  if (s.image == nullptr)
    return kResultImageRejected;
  CFirmFile file;
  if (file.LoadSiam(s.image, s.size) != kFirmOk)
    return kResultImageRejected;

  TransferActive active(link);
  std::uint32_t bodySize = 0;
  const std::uint8_t* body = file.GetData(&bodySize, nullptr);
  const int result =
      SendSiamImage(link, body, bodySize, s.parameters, s.count, s.callback, s.userData);
  if (result == kResultOk)
    Report(s.callback, s.userData, kProgressDone);
  return result;
}

int SendSiamImage(DeviceLink& link, const std::uint8_t* body, std::uint32_t size,
                  const std::uint8_t* parameters, std::int32_t count, ProgressCallback callback,
                  void* userData) {
  int result = SendStart(link, kCodeSiamStart, body, size, nullptr);
  if (result != kResultOk)
    return result;
  Report(callback, userData, kProgressStarted);
  result = SendBlocks(link, kCodeSiamBlock, body, size, callback, userData);
  if (result != kResultOk)
    return result;

  for (std::int32_t step = 0; step < count; ++step) {
    bool accepted = false;
    for (int attempt = 0; attempt < kStepTries && !accepted; ++attempt) {
      PutHeader(link, kCodeSiamStep, parameters[step], 0);
      accepted = SendAndAccept(link, kCodeSiamStep, 0, 0, kSiamStepTimeoutMs);
      if (link.IsStopped())
        return kResultLinkStopped;
    }
    if (!accepted)
      return kResultCloseNotAccepted;
    if (!link.WaitNextResponse(kSiamStepTimeoutMs))
      return kResultTimeout;
    if (link.IsStopped())
      return kResultLinkStopped;
    const auto notice = link.ResponseBuffer();
    if (notice[0] != kKindNotice || notice[1] != 0)
      return kResultCloseNotAccepted;
  }
  return kResultOk;
}

}  // namespace tbr

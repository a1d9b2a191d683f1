#include "commands/firmware_transfer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>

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
constexpr std::uint8_t kTransferGroup = 0x09;
constexpr std::uint8_t kSiamGroup = 0x0D;
static_assert(kCodeStart >> 8 == kTransferGroup && kCodeBlock >> 8 == kTransferGroup &&
              kCodeClose >> 8 == kTransferGroup && kCodeSiamStart >> 8 == kSiamGroup &&
              kCodeSiamBlock >> 8 == kSiamGroup && kCodeSiamStep >> 8 == kSiamGroup);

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
// The block phase spreads its share of the percentage over the image's bytes.
constexpr std::uint64_t kProgressBlocksSpan = 77;
constexpr std::int32_t kProgressDone = 100;

// What number 0x88 announces per ComponentKind, and how long its closing request may take.
struct KindTarget {
  std::uint8_t targetType;
  std::uint32_t closeTimeoutMs;
};
constexpr KindTarget kKindTargets[] = {
    {0, 39240}, {3, 391500}, {2, 78480}, {4, 235340}, {1, 39240}, {1, 39240},
};

// Payload of the start requests: [target type (0x0900 only)], image size, Crc16.
constexpr std::size_t kStartSizeField = 0;
constexpr std::size_t kStartCrcField = 4;
constexpr std::uint16_t kSiamStartPayload = 6;
constexpr std::uint16_t kStartPayload = 1 + kSiamStartPayload;
// Payload of the block requests: offset, Crc16 of the block, then the block's bytes.
constexpr std::size_t kBlockOffsetField = 0;
constexpr std::size_t kBlockCrcField = 4;
constexpr std::size_t kBlockDataField = 6;
// The answer to a block carries one byte: the device's result, read after the last block.
constexpr std::uint16_t kBlockAnswerPayload = 1;
constexpr std::uint8_t kBlockResultOk = 0;
// Stands for a result byte that is not there (never, for an answer the link delivered whole).
constexpr std::uint8_t kBlockResultMissing = 0xFF;
// A Notice confirms a step when its byte 1 is 0.
constexpr std::size_t kNoticeResultByte = 1;
constexpr std::uint8_t kNoticeResultOk = 0;

// Writes a Set request header at the start of the link's request buffer; returns the
// payload area behind it (`payloadLength` bytes).
std::span<std::uint8_t> PutHeader(DeviceLink& link, CommandCode code, std::uint8_t param,
                                  std::uint16_t payloadLength) {
  const auto frame = link.RequestBuffer();
  RequestHeader{FrameKind::kSet, code, param, 0, 0, payloadLength}.WriteTo(frame);
  return std::span(frame).subspan(kFrameHeaderSize, payloadLength);
}

// Sends what PutHeader and the payload built; true when the answer is a SetAck for the
// same code with the expected payload length. Any failure only costs a try.
bool SendAndAccept(DeviceLink& link, CommandCode code, std::uint16_t payloadLength,
                   std::uint16_t answerLength, std::uint32_t timeoutMs) {
  const int rc =
      link.SendRequest(link.RequestBuffer().data(), kFrameHeaderSize + payloadLength, timeoutMs);
  if (rc != kResultOk)
    return false;
  const std::optional<ResponseHeader> answer = ResponseHeader::ReadFrom(link.Response());
  if (!answer) {
    link.NoteBadAnswer(AnswerCheck::kHeader, kFrameHeaderSize, 0);
    return false;
  }
  if (!answer->Is(FrameKind::kSetAck)) {
    link.NoteBadAnswer(AnswerCheck::kKind, static_cast<std::uint32_t>(FrameKind::kSetAck),
                       answer->kind);
    return false;
  }
  if (answer->code != code) {
    link.NoteBadAnswer(AnswerCheck::kCode, code, answer->code);
    return false;
  }
  if (answer->length != answerLength) {
    link.NoteBadAnswer(AnswerCheck::kLength, answerLength, answer->length);
    return false;
  }
  return true;
}

// Notes where the transfer stands, for the reason of a failure.
void At(DeviceLink& link, TransferPhase phase, int block, std::uint32_t offset, int tries) {
  TransferDetail& t = link.Transfer();
  t.phase = phase;
  t.block = block;
  t.offset = offset;
  t.tries = tries;
}

void Report(ProgressCallback callback, void* userData, std::int32_t value) {
  if (callback != nullptr)
    callback(value, userData);
}

// Start phase: the announcement of the whole image, up to three tries.
int SendStart(DeviceLink& link, std::uint16_t code, const std::uint8_t* image, std::uint32_t size,
              const std::uint8_t* targetType) {
  const std::uint16_t crc = Crc16(image, size);
  const std::uint16_t payloadLength = targetType != nullptr ? kStartPayload : kSiamStartPayload;
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    if (link.IsStopped())
      return kResultLinkStopped;
    At(link, TransferPhase::kStart, -1, 0, attempt + 1);
    std::span<std::uint8_t> payload = PutHeader(link, code, 0, payloadLength);
    if (targetType != nullptr) {
      payload[0] = *targetType;
      payload = payload.subspan(1);
    }
    WriteLe32(payload, kStartSizeField, size);
    WriteLe16(payload, kStartCrcField, crc);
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
  int block = 0;
  while (offset < size) {
    const std::uint32_t n = std::min(kMaxBlock, size - offset);
    bool accepted = false;
    for (int attempt = 0; attempt < kBlockTries && !accepted; ++attempt) {
      if (link.IsStopped())
        return kResultLinkStopped;
      At(link, TransferPhase::kBlock, block, offset, attempt + 1);
      const auto payloadLength = static_cast<std::uint16_t>(kBlockDataField + n);
      const std::span<std::uint8_t> payload = PutHeader(link, code, 0, payloadLength);
      WriteLe32(payload, kBlockOffsetField, offset);
      WriteLe16(payload, kBlockCrcField, Crc16(image + offset, n));
      std::memcpy(payload.subspan(kBlockDataField).data(), image + offset, n);
      accepted = SendAndAccept(link, code, payloadLength, kBlockAnswerPayload, kBlockTimeoutMs);
    }
    if (!accepted)
      return kResultNotAccepted;
    lastBlockResult = ReadU8(link.Response(), kFrameHeaderSize).value_or(kBlockResultMissing);
    link.Transfer().lastBlockResult = lastBlockResult;
    offset += n;
    ++block;
    // 64-bit so that the percentage of a large image cannot wrap around.
    const auto progress = static_cast<std::int32_t>(std::min<std::uint64_t>(
        kProgressBlocksMax, kProgressStarted + (kProgressBlocksSpan * offset) / size));
    if (progress > lastProgress) {
      lastProgress = progress;
      Report(callback, userData, progress);
    }
  }
  if (lastBlockResult == kBlockResultOk)
    return kResultOk;
  // Every block was taken, so the last one is where the device's result belongs.
  link.Transfer().phase = TransferPhase::kLastBlockResult;
  return kResultNotAccepted;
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
  StorePointer(a, kImage, image);
  StoreLe32(a, kSize, size);
  StorePointer(a, kCallback, callback);
  StorePointer(a, kUserData, userData);
}

FirmwareImageArgs FirmwareImageArgs::LoadFrom(const CommandArgs& a) {
  return {LoadPointer<const std::uint8_t*>(a, kImage), LoadLe32(a, kSize),
          LoadPointer<ProgressCallback>(a, kCallback), LoadPointer<void*>(a, kUserData)};
}

void SiamImageArgs::StoreInto(CommandArgs& a) const {
  StorePointer(a, kImage, image);
  StoreLe32(a, kSize, size);
  std::copy(std::begin(parameters), std::end(parameters), a.bytes.begin() + kParameters);
  StoreLe32(a, kCount, static_cast<std::uint32_t>(count));
  StorePointer(a, kCallback, callback);
  StorePointer(a, kUserData, userData);
}

SiamImageArgs SiamImageArgs::LoadFrom(const CommandArgs& a) {
  SiamImageArgs s;
  s.image = LoadPointer<const std::uint8_t*>(a, kImage);
  s.size = LoadLe32(a, kSize);
  std::copy_n(a.bytes.begin() + kParameters, kMaxParameters, std::begin(s.parameters));
  s.count = static_cast<std::int32_t>(LoadLe32(a, kCount));
  s.callback = LoadPointer<ProgressCallback>(a, kCallback);
  s.userData = LoadPointer<void*>(a, kUserData);
  return s;
}

int WriteFirmwareImage(DeviceLink& link, CommandArgs* args) {
  if (args == nullptr)
    return kResultBadArguments;
  const FirmwareImageArgs f = FirmwareImageArgs::LoadFrom(*args);
  if (f.image == nullptr)
    return kResultImageRejected;
  link.Transfer().imageSize = f.size;
  // The blocks are sent from the caller's bytes, so the validation keeps no copy of them.
  const ImageExamination found = CFirmFile::Examine({f.image, f.size});
  if (found.result == kFirmCheckFailed)
    return kResultChecksum;
  if (found.result != kFirmOk)
    return kResultImageRejected;

  link.Transfer().imageKind = found.kind;
  TransferActive active(link);
  const int result = SendFirmwareImage(link, f.image, f.size, found.kind, f.callback, f.userData);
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
    At(link, TransferPhase::kClose, -1, 0, attempt + 1);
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
      At(link, TransferPhase::kStep, step, 0, attempt + 1);
      PutHeader(link, kCodeSiamStep, parameters[step], 0);
      accepted = SendAndAccept(link, kCodeSiamStep, 0, 0, kSiamStepTimeoutMs);
      if (link.IsStopped())
        return kResultLinkStopped;
    }
    if (!accepted)
      return kResultCloseNotAccepted;
    if (const int noticed = AwaitStepNotice(link); noticed != kResultOk)
      return noticed;
  }
  return kResultOk;
}

bool IsFirmwareTransferCode(CommandCode code) {
  const auto group = static_cast<std::uint8_t>(code >> 8);
  const auto item = static_cast<std::uint8_t>(code & 0xFF);
  return group == kTransferGroup || (group == kSiamGroup && item != 0x00);
}

int AwaitStepNotice(DeviceLink& link) {
  if (!link.WaitNextResponse(kSiamStepTimeoutMs))
    return kResultTimeout;
  // The Notice alone decides: a device may confirm its last step and leave at once. A
  // link that stopped with no Notice left the step's answer in the buffer, which fails.
  const auto frame = link.Response();
  const std::optional<ResponseHeader> header = ResponseHeader::ReadFrom(frame);
  const std::uint8_t noticeResult = ReadU8(frame, kNoticeResultByte).value_or(0xFF);
  const bool confirmed =
      header && header->Is(FrameKind::kNotice) && noticeResult == kNoticeResultOk;
  if (confirmed)
    return kResultOk;
  if (!link.LastFailure().IsSet())  // a stopped link has said why already
    link.NoteBadAnswer(AnswerCheck::kNotice, kNoticeResultOk, noticeResult);
  return kResultCloseNotAccepted;
}

}  // namespace tbr

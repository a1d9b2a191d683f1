/*
 * Takes in one firmware image or SIAM body. A start announces its size and checksum, blocks append
 * data in order until that size is reached, and then Close finishes an image while Step serves a
 * SIAM body. `phase_` and `siam_` decide which requests are allowed. The last block settles
 * `result_`, which Close and Step both require to be kImageAccepted. A refused request leaves the
 * transfer unchanged.
 */
#include "sim/firmware_receiver.h"

#include "sim/device_status.h"
#include "sim/wire_frame.h"

namespace tbr::sim {

namespace {

TransferVerdict Refuse(std::uint8_t status, std::string note) {
  return {status, false, 0, std::move(note)};
}

TransferVerdict Accept(std::string note = {}) {
  return {kStatusOk, false, 0, std::move(note)};
}

}  // namespace

TransferVerdict FirmwareReceiver::Start(std::span<const std::uint8_t> payload) {
  if (payload.size() != 7) {
    return Refuse(kStatusBadLength, "a start request carries 7 bytes");
  }
  const std::uint8_t target = payload[0];
  const std::uint32_t size = GetLe32(payload, 1);
  if (!IsKnownTarget(target)) {
    return Refuse(kStatusBadParam, "unknown target type " + std::to_string(target));
  }
  if (size == 0) {
    return Refuse(kStatusBadParam, "an empty image");
  }
  if (size > TargetSizeLimit(target)) {
    return Refuse(kStatusTooLarge, "the image is larger than the target's storage");
  }
  // Reached only after every check, so a refused start leaves a running transfer alone while an
  // accepted one discards it.
  Reset();
  phase_ = Phase::kBlocks;
  target_ = target;
  size_ = size;
  announcedCrc_ = GetLe16(payload, 5);
  image_.reserve(size);
  return Accept("target " + std::to_string(target) + ", " + std::to_string(size) + " bytes");
}

TransferVerdict FirmwareReceiver::StartSiam(std::span<const std::uint8_t> payload) {
  if (payload.size() != 6) {
    return Refuse(kStatusBadLength, "a SIAM start request carries 6 bytes");
  }
  const std::uint32_t size = GetLe32(payload, 0);
  if (size == 0) {
    return Refuse(kStatusBadParam, "an empty body");
  }
  if (size > kSiamBodyLimit) {
    return Refuse(kStatusTooLarge, "the body is larger than the device takes");
  }
  Reset();
  phase_ = Phase::kBlocks;
  // Must follow Reset, which replaces every member.
  siam_ = true;
  size_ = size;
  announcedCrc_ = GetLe16(payload, 4);
  image_.reserve(size);
  return Accept(std::to_string(size) + " bytes");
}

TransferVerdict FirmwareReceiver::Block(bool siam, std::span<const std::uint8_t> payload) {
  if (payload.size() < 6) {
    return Refuse(kStatusBadLength, "a block request carries at least 6 bytes");
  }
  const std::uint32_t offset = GetLe32(payload, 0);
  const std::uint16_t crc = GetLe16(payload, 4);
  const auto data = payload.subspan(6);
  if (phase_ == Phase::kIdle || phase_ == Phase::kClosed) {
    return Refuse(kStatusWrongState, "no transfer was started");
  }
  if (siam != siam_) {
    return Refuse(kStatusWrongState, "a block of the other kind of transfer");
  }
  if (data.empty()) {
    return Refuse(kStatusBadLength, "an empty block");
  }
  if (data.size() > kMaxBlock) {
    return Refuse(kStatusTooLarge, "a block of " + std::to_string(data.size()) + " bytes");
  }
  // Computed early for the repeat test but reported late, so a wrong state or offset is named
  // before a bad checksum.
  const bool crcHolds = Crc16Genibus(data) == crc;
  // A host that missed an answer can send the block again and get the same result without the data
  // being appended twice. This has to precede the phase and offset checks: after 512 bytes at
  // offset 0 the next expected offset is 512, so the repeat at 0 would be refused.
  if (haveLast_ && offset == lastOffset_ && data.size() == lastLength_ && crc == lastCrc_ &&
      crcHolds) {
    return {kStatusOk, true, lastResult_, "the last block again"};
  }
  if (phase_ == Phase::kComplete) {
    return Refuse(kStatusWrongState, "the image is already complete");
  }
  if (offset != image_.size()) {
    return Refuse(kStatusWrongOffset, "offset " + std::to_string(offset) + ", expected " +
                                          std::to_string(image_.size()));
  }
  // `image_` never outgrows `size_`, so the subtraction cannot wrap. With 8 of 10 bytes stored, 2
  // more fit and 3 are refused.
  if (data.size() > size_ - image_.size()) {
    return Refuse(kStatusTooLarge, "the block runs past the announced size");
  }
  if (!crcHolds) {
    return Refuse(kStatusBadChecksum, "the block's Crc16 does not hold");
  }
  image_.insert(image_.end(), data.begin(), data.end());
  crc_.Update(data);
  ++blockIndex_;
  std::uint8_t result = kImageAccepted;
  std::string note = "block " + std::to_string(blockIndex_ - 1);
  if (image_.size() == size_) {
    phase_ = Phase::kComplete;
    // The block itself was good, so the status stays kStatusOk and the result byte carries the
    // verdict on the image.
    if (crc_.Value() != announcedCrc_) {
      result = kImageChecksumMismatch;
      note += ", last: the image's Crc16 does not match the announced one";
    } else if (!siam_ && !ImageVersionForTarget(target_, image_)) {
      result = kImageNotForTarget;
      note += ", last: not an image for target " + std::to_string(target_);
    } else {
      note += ", last: image accepted";
    }
    result_ = result;
  }
  lastOffset_ = offset;
  lastLength_ = data.size();
  lastCrc_ = crc;
  lastResult_ = result;
  haveLast_ = true;
  return {kStatusOk, true, result, std::move(note)};
}

TransferVerdict FirmwareReceiver::Close(std::optional<Adoption>* adoption) {
  if (siam_) {
    return Refuse(kStatusWrongState, "a SIAM body is not closed");
  }
  // A repeated close succeeds again but leaves `adoption` untouched.
  if (phase_ == Phase::kClosed) {
    return Accept("closed already");
  }
  if (phase_ != Phase::kComplete) {
    return Refuse(kStatusWrongState, "the image is not complete");
  }
  if (result_ != kImageAccepted) {
    return Refuse(kStatusRefused, "the image was not accepted");
  }
  // Has to read the version before the image is cleared below.
  if (const auto version = ImageVersionForTarget(target_, image_)) {
    *adoption = Adoption{TargetSelector(target_), *version};
  }
  phase_ = Phase::kClosed;
  image_.clear();
  image_.shrink_to_fit();
  return Accept("image written");
}

TransferVerdict FirmwareReceiver::Step() {
  if (!siam_ || phase_ != Phase::kComplete || result_ != kImageAccepted) {
    return Refuse(kStatusWrongState, "no accepted SIAM body");
  }
  // No state changes, so several steps may follow one accepted body.
  return Accept();
}

int FirmwareReceiver::NextBlockIndex() const {
  return phase_ == Phase::kBlocks ? blockIndex_ : -1;
}

// Judges by offset and length only, without checking the Crc16. With 800 of 1000 bytes stored,
// offset 800 and a payload of 206 bytes (6 of header, 200 of data) is the last block.
bool FirmwareReceiver::IsLastBlock(std::span<const std::uint8_t> payload) const {
  if (phase_ != Phase::kBlocks || payload.size() < 6) {
    return false;
  }
  return GetLe32(payload, 0) == image_.size() && payload.size() - 6 == size_ - image_.size();
}

void FirmwareReceiver::RefuseImage(std::uint8_t result) {
  phase_ = Phase::kComplete;
  result_ = result;
  // Set along with `result_` so that a repeat of the last block reports the same verdict.
  lastResult_ = result;
}

// Assigning a fresh object also covers members added later.
void FirmwareReceiver::Reset() {
  *this = FirmwareReceiver{};
}

}  // namespace tbr::sim

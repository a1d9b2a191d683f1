#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/image_identity.h"
#include "sim/sim_crc16.h"

namespace tbr::sim {

// What the receiver says to one transfer request.
struct TransferVerdict {
  std::uint8_t status = 0;
  bool hasResult = false;  // block answers carry a one-byte result
  std::uint8_t result = 0;
  std::string note;  // why, for the transcript
};

// A component whose new image was accepted by the closing request.
struct Adoption {
  std::uint8_t selector = 0;
  VersionText version{};
};

// The update-mode firmware reception: a start request announces the target (or a "SIAM"
// body), the size and the Crc16; blocks follow in order, each with its own Crc16; the
// answer to the last block says whether the whole image matched; closing makes it final.
// Only logic: the device decides when answers go out.
class FirmwareReceiver {
 public:
  static constexpr std::size_t kMaxBlock = 4096;

  TransferVerdict Start(std::span<const std::uint8_t> payload);             // 0x0900
  TransferVerdict StartSiam(std::span<const std::uint8_t> payload);         // 0x0D08
  TransferVerdict Block(bool siam, std::span<const std::uint8_t> payload);  // 0x0901/0x0D09
  // 0x0903; an accepted close names the component to adopt.
  TransferVerdict Close(std::optional<Adoption>* adoption);
  TransferVerdict Step();  // 0x0D0B

  // The index (from 0) of the block the receiver waits for; -1 outside the block phase.
  int NextBlockIndex() const;
  // Whether this block request would complete the image.
  bool IsLastBlock(std::span<const std::uint8_t> payload) const;
  // Marks the image as refused with `result` (the fault plan's non-zero last result).
  void RefuseImage(std::uint8_t result);
  void Reset();

 private:
  enum class Phase { kIdle, kBlocks, kComplete, kClosed };

  Phase phase_ = Phase::kIdle;
  bool siam_ = false;
  std::uint8_t target_ = 0;
  std::uint32_t size_ = 0;
  std::uint16_t announcedCrc_ = 0;
  std::vector<std::uint8_t> image_;
  Crc16Accumulator crc_;
  int blockIndex_ = 0;
  std::uint8_t result_ = 0;
  // The last accepted block, so that a repeat (its answer was lost) is answered again.
  std::uint32_t lastOffset_ = 0;
  std::size_t lastLength_ = 0;
  std::uint16_t lastCrc_ = 0;
  std::uint8_t lastResult_ = 0;
  bool haveLast_ = false;
};

}  // namespace tbr::sim

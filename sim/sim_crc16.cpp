/*
 * Feeds bytes into a register that keeps its value between Update calls, so data given in pieces
 * yields the same checksum as data given whole; the free function does it in one call.
 */
#include "sim/sim_crc16.h"

namespace tbr::sim {

void Crc16Accumulator::Update(std::span<const std::uint8_t> bytes) {
  std::uint16_t r = register_;
  for (const std::uint8_t byte : bytes) {
    r = static_cast<std::uint16_t>(r ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 0x8000) != 0 ? static_cast<std::uint16_t>((r << 1) ^ 0x1021)
                            : static_cast<std::uint16_t>(r << 1);
    }
  }
  register_ = r;
}

std::uint16_t Crc16Genibus(std::span<const std::uint8_t> bytes) {
  Crc16Accumulator crc;
  crc.Update(bytes);
  return crc.Value();
}

}  // namespace tbr::sim

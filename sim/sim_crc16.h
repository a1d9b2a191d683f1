#pragma once

#include <cstdint>
#include <span>

namespace tbr::sim {

// The device's own checksum over images and blocks: CRC-16 with polynomial 0x1021, most
// significant bit first, register starting at 0xFFFF, result complemented. Computed bit
// by bit on purpose: it shares nothing with the host's table-driven implementation.
class Crc16Accumulator {
 public:
  void Update(std::span<const std::uint8_t> bytes);
  std::uint16_t Value() const { return static_cast<std::uint16_t>(~register_); }

 private:
  std::uint16_t register_ = 0xFFFF;
};

std::uint16_t Crc16Genibus(std::span<const std::uint8_t> bytes);

}  // namespace tbr::sim

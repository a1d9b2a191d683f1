#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tbr {

// CRC-16/GENIBUS: polynomial 0x1021, MSB first, no reflection, register starting at the
// complement of `seed`, result complemented. Seed 0 starts a new CRC; passing an earlier
// result as the seed continues it over further bytes.
std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t length, std::uint16_t seed);
inline std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t length) {
  return Crc16(bytes, length, 0);
}
inline std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t seed = 0) {
  return Crc16(bytes.data(), bytes.size(), seed);
}

}  // namespace tbr

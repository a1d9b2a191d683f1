#pragma once

#include <cstdint>

namespace tbr::sim {

// The `status` byte of the device's answers. 0x00 (and 0xFE) mean success; the rest are
// the device's reasons for refusing a request.
inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusRefused = 0x01;      // refused on purpose (fault plan)
inline constexpr std::uint8_t kStatusUnknownCode = 0x02;  // no such code, or not this kind
inline constexpr std::uint8_t kStatusBadLength = 0x03;    // payload length does not fit
inline constexpr std::uint8_t kStatusBadParam = 0x04;     // unknown selector, target or value
inline constexpr std::uint8_t kStatusWrongState = 0x05;   // not now: wrong mode or phase
inline constexpr std::uint8_t kStatusBadChecksum = 0x06;  // a block's Crc16 does not hold
inline constexpr std::uint8_t kStatusWrongOffset = 0x07;  // a block out of order
inline constexpr std::uint8_t kStatusTooLarge = 0x08;     // a block or image too large
inline constexpr std::uint8_t kStatusBadKind = 0x09;      // a frame kind a host never sends

// The result byte in the answer to the last block of an image.
inline constexpr std::uint8_t kImageAccepted = 0;
inline constexpr std::uint8_t kImageChecksumMismatch = 1;  // whole-image Crc16 differs
inline constexpr std::uint8_t kImageNotForTarget = 2;      // not an image the target runs

}  // namespace tbr::sim

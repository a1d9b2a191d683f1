#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "common/wire_format.h"

namespace tbr {

// Image and package bytes: every access checks that the field lies wholly inside the
// bytes it is read from (the little-endian readers are the wire format's).

using Magic = std::array<std::uint8_t, 4>;

constexpr Magic MakeMagic(const char (&text)[5]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

inline bool MatchesAt(std::span<const std::uint8_t> bytes, std::size_t offset, const Magic& magic) {
  return HasBytes(bytes, offset, magic.size()) &&
         std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

inline std::optional<std::uint32_t> ReadBe32(std::span<const std::uint8_t> bytes,
                                             std::size_t offset) {
  if (!HasBytes(bytes, offset, 4)) {
    return std::nullopt;
  }
  return (static_cast<std::uint32_t>(bytes[offset]) << 24) |
         (static_cast<std::uint32_t>(bytes[offset + 1]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 8) |
         static_cast<std::uint32_t>(bytes[offset + 3]);
}

}  // namespace tbr

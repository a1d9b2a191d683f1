#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tbr::cli {

// "0a1B2c" (an optional "0x" first; ':' '-' '_' and spaces between bytes are skipped) as
// bytes; nothing for an odd digit count or any other character.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

// Lower-case hex digits, two per byte, no separators.
std::string HexText(std::span<const std::uint8_t> bytes);

// A decimal or 0x-prefixed hexadecimal number up to `max`; nothing otherwise.
std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t max);

}  // namespace tbr::cli

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tbr {

// Base64 as minisign's files hold it (RFC 4648, standard alphabet, padded). libgcrypt has
// none, and a few lines of table lookup are not cryptography.

// Decodes strictly: a length that is a multiple of 4, only the alphabet, "=" only as the
// last one or two characters, and zero bits after the last byte (so every byte string has
// one encoding). Nothing for anything else, whitespace included.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

std::string EncodeBase64(std::span<const std::uint8_t> bytes);

}  // namespace tbr

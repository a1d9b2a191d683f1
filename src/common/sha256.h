#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tbr {

// SHA-256 of `bytes` (FIPS 180-4). Used to name a package in the update history, not
// for any security decision.
std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);

// The same as 64 lowercase hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace tbr

#pragma once

#include <cstdint>
#include <span>

namespace tbr {

// The firmware package built into the program, read-only. The package walk does not
// write to it, but callers that hand it on should still take their own copy.
std::span<const std::uint8_t> BuiltinPackage();

}  // namespace tbr

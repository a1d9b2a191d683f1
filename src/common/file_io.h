#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tbr {

// Larger files are refused: no package comes near this.
inline constexpr std::uint64_t kMaxInputFile = 256ull * 1024 * 1024;

// Reads a whole regular file; nothing (with `error` set to one line) when it cannot.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string& error);

// Writes through a temporary file beside `path` and renames it, so a failed run never
// leaves a partial file under the final name.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& error);

}  // namespace tbr

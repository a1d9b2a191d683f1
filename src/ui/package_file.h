#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tbr {

// The largest package file that is read: the built-in package is about 3 MB, so this
// leaves ample room and keeps a stray huge file from exhausting memory.
inline constexpr std::size_t kMaxPackageFileBytes = 32u * 1024 * 1024;

// Reads a package file dropped on the window or named by --package. Only a regular file
// of 1 to `maxBytes` bytes is read, so a FIFO, a device node such as /dev/zero or a
// directory can neither hang nor exhaust the program. nullopt when it cannot be read;
// `problem` (when given) then says why, for the user.
std::optional<std::vector<std::uint8_t>> ReadPackageFile(
    const std::string& path, std::size_t maxBytes = kMaxPackageFileBytes,
    std::string* problem = nullptr);

}  // namespace tbr

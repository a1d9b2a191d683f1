#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tbr {

// Larger files are refused: the built-in package is about 3 MB, so this leaves ample
// room and keeps a stray huge file from exhausting memory.
inline constexpr std::uint64_t kMaxInputFile = 32ull * 1024 * 1024;

// The one reader of package (and other input) files for every program: reads a whole
// regular disk file of at most `maxBytes` bytes; a FIFO, a device, a directory or a
// larger file is refused without blocking. Nothing when it cannot, with `error` set to the
// bare reason ("not a regular file", "too large (N bytes; at most M)" or the system's
// text), which callers put after the file's name. `path` is UTF-8 on every platform.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string& error,
                                                       std::uint64_t maxBytes = kMaxInputFile);

// The reason ReadWholeFile gives for a file of `size` bytes over `maxBytes` (without a
// size: one that grew past the limit while it was read).
std::string TooLargeReason(std::optional<std::uint64_t> size, std::uint64_t maxBytes);

// Writes through a new temporary file beside `path` (its name unique to the process and
// the call), flushes it to disk and renames it, so neither a failed run nor a crash leaves
// a partial file under the final name, and two writers never share a temporary file.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& error);

// Opens `path` to be written from its start (a recording the user asked for): a new file is
// private to the user from the start (0600 on Linux), a symbolic link (a reparse point on
// Windows) is refused, never followed, and an existing file is emptied only once it is
// open. nullptr when it cannot, with `error` set to the bare reason.
std::FILE* OpenOutputFile(const std::string& path, std::string& error);

// The temporary file's name for `path`: "PATH.PROCESS-N.tmp", N counting the calls.
std::string TemporaryName(const std::string& path, unsigned long process);

}  // namespace tbr

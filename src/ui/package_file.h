#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui_language.h"
#include "common/file_io.h"
#include "workflow/outside_package.h"

namespace tbr {

// The largest package file that is read: the same limit as every program's.
inline constexpr std::size_t kMaxPackageFileBytes = kMaxInputFile;

// Reads a package file dropped on the window or named by --package, through the reader
// every program shares (ReadWholeFile): only a regular file of 1 to `maxBytes` bytes is
// read, so a FIFO, a device node such as /dev/zero or a directory can neither hang nor
// exhaust the program. nullopt when it cannot be read; `problem` (when given) then says
// why, for the user.
std::optional<std::vector<std::uint8_t>> ReadPackageFile(
    const std::string& path, std::size_t maxBytes = kMaxPackageFileBytes,
    std::string* problem = nullptr);

// The same file read as above, then its signature verified and parsed: what the window
// loads. A file that cannot be read is refused with the reader's reason.
OutsidePackage ReadOutsidePackageFile(const std::string& path, UiLanguage language);

}  // namespace tbr

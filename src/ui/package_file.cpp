/*
 * Reads a package file within a size limit and passes its bytes on to be accepted or refused. A
 * failed read becomes a refusal that carries the reader's reason, so the window has one result
 * type to handle.
 */
#include "ui/package_file.h"

#include <utility>

#include "common/file_io.h"

namespace tbr {

std::optional<std::vector<std::uint8_t>> ReadPackageFile(const std::string& path,
                                                         std::size_t maxBytes,
                                                         std::string* problem) {
  std::string why;
  auto bytes = ReadWholeFile(path, why, maxBytes);
  if (bytes && bytes->empty()) {
    // Nothing to show or write: said here rather than as an unrecognised package.
    bytes.reset();
    why = "empty file";
  }
  // Only a failure writes `problem`; after a success it keeps its old value.
  if (!bytes && problem != nullptr) {
    *problem = std::move(why);
  }
  return bytes;
}

OutsidePackage ReadOutsidePackageFile(const std::string& path, UiLanguage language) {
  std::string problem;
  auto bytes = ReadPackageFile(path, kMaxPackageFileBytes, &problem);
  if (!bytes) {
    OutsidePackage unread;
    unread.refusal = std::move(problem);
    return unread;
  }
  return AcceptOutsidePackage(path, std::move(*bytes), language);
}

}  // namespace tbr

/*
 * Builds two strings: the refusal text for an oversized input and the name of a temporary file.
 */
#include "common/file_io.h"

#include <atomic>

namespace tbr {

std::string TooLargeReason(std::optional<std::uint64_t> size, std::uint64_t maxBytes) {
  const std::string limit = "at most " + std::to_string(maxBytes) + ")";
  return size ? "too large (" + std::to_string(*size) + " bytes; " + limit
              : "too large (it grew while it was read; " + limit;
}

std::string TemporaryName(const std::string& path, unsigned long process) {
  // Atomic, so threads asking at the same moment still get different numbers.
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(process) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace tbr

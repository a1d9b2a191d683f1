#include "common/file_io.h"

namespace tbr {

std::string TooLargeReason(std::optional<std::uint64_t> size, std::uint64_t maxBytes) {
  const std::string limit = "at most " + std::to_string(maxBytes) + ")";
  return size ? "too large (" + std::to_string(*size) + " bytes; " + limit
              : "too large (it grew while it was read; " + limit;
}

}  // namespace tbr

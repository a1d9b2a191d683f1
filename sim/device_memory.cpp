/*
 * Keeps bytes in 4096-byte pages keyed by address / 4096. The whole range is checked before the
 * first byte moves, so a refused call changes neither the memory nor the output.
 */
#include "sim/device_memory.h"

namespace tbr::sim {

namespace {

// The 64-bit sum cannot wrap: address 0xFFFFFFFF fits with count 1 but not with count 2.
bool Fits(std::uint32_t address, std::size_t count) {
  return static_cast<std::uint64_t>(address) + count <= 0x100000000ULL;
}

}  // namespace

bool DeviceMemory::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (!Fits(address, bytes.size())) {
    return false;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    auto [page, created] = pages_.try_emplace(a / kPageSize);
    if (created) {
      page->second.fill(0);
    }
    page->second[a % kPageSize] = bytes[i];
  }
  return true;
}

bool DeviceMemory::Read(std::uint32_t address, std::span<std::uint8_t> out) const {
  if (!Fits(address, out.size())) {
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    const auto page = pages_.find(a / kPageSize);
    out[i] = page == pages_.end() ? 0 : page->second[a % kPageSize];
  }
  return true;
}

}  // namespace tbr::sim

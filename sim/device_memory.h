#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>

namespace tbr::sim {

// A 32-bit address space that block writes fill and block reads read back; pages are
// created on first write, unwritten bytes read as 0.
class DeviceMemory {
 public:
  // False when the range runs past the end of the address space.
  bool Write(std::uint32_t address, std::span<const std::uint8_t> bytes);
  bool Read(std::uint32_t address, std::span<std::uint8_t> out) const;

 private:
  static constexpr std::uint32_t kPageSize = 4096;
  std::map<std::uint32_t, std::array<std::uint8_t, kPageSize>> pages_;
};

}  // namespace tbr::sim

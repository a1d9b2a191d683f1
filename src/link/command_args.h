#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tbr {

inline constexpr std::size_t kCommandArgsSize = 188;

// The channel's one argument and result block, handed to every command handler. The
// link gives it no structure: the command set lays its named views over these bytes.
struct CommandArgs {
  std::array<std::uint8_t, kCommandArgsSize> bytes{};

  std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
};

static_assert(sizeof(CommandArgs) == kCommandArgsSize);

}  // namespace tbr

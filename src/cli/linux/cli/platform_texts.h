#pragma once

namespace tbr::cli {

// The base texts name Linux's facilities already: shown as they are.
inline constexpr int PlatformTextId(int baseId) {
  return baseId;
}

}  // namespace tbr::cli

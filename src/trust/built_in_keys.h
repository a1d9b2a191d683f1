#pragma once

#include <span>
#include <string_view>

#include "trust/minisign_files.h"

namespace tbr {

// The public key lines compiled in from the CMake cache variable TBR_TRUSTED_KEYS (and, in
// test-rig builds only, the test key of tests/keys). Generated.
std::span<const std::string_view> BuiltInKeyLines();

// The same keys, parsed once.
std::span<const MinisignPublicKey> BuiltInTrustedKeys();

}  // namespace tbr

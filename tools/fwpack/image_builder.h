#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fwpack/image_description.h"

namespace tbr::fwpack {

using ByteVector = std::vector<std::uint8_t>;

// Builds one image as the description describes, or nothing (with `error` set) when the size is
// too small for the format's fixed fields. The same description always gives the same bytes.
//
// Kinds 1 to 3: a 64-byte vector table, the magic at 64, the version field at 68 (12
// bytes), the size at 96, the header words and key words at 256 to 271, the body from 512
// scrambled with the key words when the trailer flag is set, the trailer flag at size - 32
// and check bytes at size - 30 solved on the descrambled image so that its Crc16 over the
// first size - 28 bytes is zero.
std::optional<ByteVector> BuildImage(const ImageDescription& description, std::string& error);

// The images back to back.
std::optional<ByteVector> BuildPackage(std::span<const ImageDescription> descriptions,
                                       std::string& error);

}  // namespace tbr::fwpack

/*
 * Recognises the firmware image of each target and reads its version text. A target number from 0
 * to 4 selects a size limit, a selector and an image format, which is known by magic bytes at
 * fixed offsets or, for target 0, by a search. Bounds are checked before version bytes are copied,
 * and the text is zero-padded to 16 bytes.
 */
#include "sim/image_identity.h"

#include <algorithm>
#include <string_view>

namespace tbr::sim {

namespace {

// Compares in two steps because size() - at would wrap around for an offset past the end. Callers
// may therefore pass offsets beyond the image.
bool HasAt(std::span<const std::uint8_t> image, std::size_t at, std::string_view magic) {
  if (image.size() < at || image.size() - at < magic.size()) {
    return false;
  }
  return std::equal(magic.begin(), magic.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

VersionText CopyVersion(std::span<const std::uint8_t> image, std::size_t at, std::size_t n) {
  VersionText v{};
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), n, v.begin());
  return v;
}

// "TIPA" images: the version follows a marker chain somewhere inside the image.
std::optional<VersionText> TipaVersion(std::span<const std::uint8_t> image) {
  if (!HasAt(image, 0, "TIPA")) {
    return std::nullopt;
  }
  constexpr std::string_view kMarker{"\x01KRT", 4};
  // The explicit length keeps the leading zero byte, which would otherwise end the literal at
  // once.
  constexpr std::string_view kAnchor{"\x00\x40\x00\xC0", 4};
  for (std::size_t p = 0; p + kMarker.size() <= image.size(); ++p) {
    if (!HasAt(image, p, kMarker)) {
      continue;
    }
    // Only the first marker counts: the anchor must begin at p to p + 7, and the first anchor
    // found settles the answer.
    for (std::size_t h = p; h < p + 8; ++h) {
      if (HasAt(image, h, kAnchor)) {
        // The match at h + 80 also proves that the four version bytes at h + 76 lie inside the
        // image.
        if (HasAt(image, h + 72, "MON1") && HasAt(image, h + 80, "2")) {
          return CopyVersion(image, h + 76, 4);
        }
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool IsKnownTarget(std::uint8_t target) {
  return target <= 4;
}

std::uint32_t TargetSizeLimit(std::uint8_t target) {
  switch (target) {
    case 3:
      return 0x500000;
    case 4:
      return 0x300000;
    default:
      return 0x80000;
  }
}

std::uint8_t TargetSelector(std::uint8_t target) {
  switch (target) {
    case 0:
      return 0x00;
    case 1:
      return 0x01;
    case 2:
      return 0x20;
    case 3:
      return 0x21;
    default:
      return 0x22;
  }
}

std::optional<VersionText> ImageVersionForTarget(std::uint8_t target,
                                                 std::span<const std::uint8_t> image) {
  switch (target) {
    case 0:
      return TipaVersion(image);
    case 1: {
      if (!HasAt(image, 0, "AGPF") || image.size() < 12 || (image[7] != 2 && image[7] != 3)) {
        return std::nullopt;
      }
      VersionText v{};
      // One byte holds two digits, one in each half: 0x21 becomes "21".
      v[0] = static_cast<std::uint8_t>('0' + (image[4] >> 4));
      v[1] = static_cast<std::uint8_t>('0' + (image[4] & 0x0F));
      return v;
    }
    case 2:
    case 3:
    case 4: {
      const std::string_view magic = target == 2 ? "FWUP" : target == 3 ? "UAMC" : "FQI ";
      if (!HasAt(image, 64, magic) || image.size() < 72) {
        return std::nullopt;
      }
      return CopyVersion(image, 68, 4);
    }
    default:
      return std::nullopt;
  }
}

VersionText MakeVersionText(std::string_view text) {
  VersionText v{};
  std::copy_n(text.begin(), std::min(text.size(), v.size()), v.begin());
  return v;
}

}  // namespace tbr::sim

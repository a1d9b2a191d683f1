#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tbr::sim {

// What the device knows about the images it takes for each target type.
using VersionText = std::array<std::uint8_t, 16>;

bool IsKnownTarget(std::uint8_t target);
// The largest image a target's storage holds.
std::uint32_t TargetSizeLimit(std::uint8_t target);
// The version selector that reports the target's component.
std::uint8_t TargetSelector(std::uint8_t target);
// The version characters of an image meant for `target`, or nothing when the image is
// not one the target runs (wrong magic, marker chain missing, image too short).
std::optional<VersionText> ImageVersionForTarget(std::uint8_t target,
                                                 std::span<const std::uint8_t> image);

// The largest "SIAM" body the device takes.
inline constexpr std::uint32_t kSiamBodyLimit = 0x100000;

VersionText MakeVersionText(std::string_view text);

}  // namespace tbr::sim

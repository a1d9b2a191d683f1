#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware/image_bytes.h"

namespace tbr {

// ComponentKind: 0 to 5 for the six kinds a package holds, 256 for a "SIAM" image.
using ComponentKind = std::int32_t;
inline constexpr ComponentKind kKindNone = -1;
inline constexpr ComponentKind kKindTipa = 0;
inline constexpr ComponentKind kKindUamc = 1;
inline constexpr ComponentKind kKindFwup = 2;
inline constexpr ComponentKind kKindFqi = 3;
inline constexpr ComponentKind kKindAgpf2 = 4;
inline constexpr ComponentKind kKindAgpf3 = 5;
inline constexpr ComponentKind kKindSiam = 256;
inline constexpr int kComponentKindCount = 6;

inline constexpr Magic kMagicTipa = MakeMagic("TIPA");
inline constexpr Magic kMagicAgpf = MakeMagic("AGPF");
inline constexpr Magic kMagicUamc = MakeMagic("UAMC");
inline constexpr Magic kMagicFwup = MakeMagic("FWUP");
inline constexpr Magic kMagicFqi = MakeMagic("FQI ");
inline constexpr Magic kMagicMon1 = MakeMagic("MON1");
inline constexpr Magic kMagicSiam = MakeMagic("SIAM");
inline constexpr Magic kMagicSiam2000 = MakeMagic("2000");
inline constexpr Magic kTipaMarker = {0x01, 0x4B, 0x52, 0x54};      // 01 "KRT"
inline constexpr Magic kTipaHeaderMark = {0x00, 0x40, 0x00, 0xC0};  // found near the marker

// Size limits, inclusive.
inline constexpr std::size_t kLimitTipa = 0x80000;
inline constexpr std::size_t kLimitUamc = 0x500000;
inline constexpr std::size_t kLimitFwup = 0x80000;
inline constexpr std::size_t kLimitFqi = 0x300000;
inline constexpr std::size_t kLimitAgpf = 0x80000;
inline constexpr std::size_t kLimitSiamBody = 0x100000;

// Images with the magic at offset 64 (kinds 1 to 3).
inline constexpr std::size_t kOffset64Magic = 64;
inline constexpr std::size_t kOffset64Version = 68;
inline constexpr std::size_t kOffset64Size = 96;
inline constexpr std::size_t kOffsetHeaderWordA = 256;  // must be 2 on a flagged image
inline constexpr std::size_t kOffsetKey1 = 260;
inline constexpr std::size_t kOffsetKey2 = 264;
inline constexpr std::size_t kOffsetHeaderWordB = 268;  // must be 1 on a flagged image
inline constexpr std::size_t kOffsetBody = 512;
inline constexpr std::size_t kTrailerLength = 32;
inline constexpr std::uint32_t kHeaderWordA = 2;
inline constexpr std::uint32_t kHeaderWordB = 1;
// The smallest image that holds the 512-byte header and the 32-byte trailer apart.
inline constexpr std::size_t kMinOffset64Image = kOffsetBody + kTrailerLength;
// Bytes at the end of the image that the check leaves out.
inline constexpr std::size_t kUncheckedTail = 28;

// "AGPF" images (kinds 4 and 5).
inline constexpr std::size_t kAgpfVersionOffset = 4;
inline constexpr std::size_t kAgpfSubtypeOffset = 7;
inline constexpr std::size_t kAgpfLengthOffset = 8;
inline constexpr std::size_t kAgpfHeaderLength = 12;
inline constexpr std::uint8_t kAgpfSubtype4 = 2;
inline constexpr std::uint8_t kAgpfSubtype5 = 3;

// "TIPA" images (kind 0): offsets from the header mark H.
inline constexpr std::size_t kTipaMarkWindow = 8;
inline constexpr std::size_t kTipaMon1Offset = 72;
inline constexpr std::size_t kTipaVersionOffset = 76;
inline constexpr std::size_t kTipaTagOffset = 80;
inline constexpr std::uint8_t kTipaTag = 0x32;

// "SIAM" images (kind 256).
inline constexpr std::size_t kSiamNumberOffset = 4;
inline constexpr std::size_t kSiam2000Offset = 16;
inline constexpr std::size_t kSiamLengthOffset = 20;
inline constexpr std::size_t kSiamHeaderLength = 24;

}  // namespace tbr

#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/wire_format.h"
#include "link/command_args.h"

namespace tbr {

// Named views of the channel's 188-byte CommandArgs block. a[i] below is byte i;
// multi-byte numbers are little-endian, as on the wire.

// Positions that many commands share.
namespace args {
inline constexpr std::size_t kParam = 0;           // a[0]: `param` value or selector
inline constexpr std::size_t kIndexedByte = 1;     // a[1]: value of the indexed byte commands
inline constexpr std::size_t kIndexedWord = 2;     // a[2..3]: value of the indexed word commands
inline constexpr std::size_t kHeaderStatus = 184;  // a[184]: sent as the request's `status`
}  // namespace args

// Pointer fields. The device vocabulary gives each pointer four bytes; pointers are eight
// bytes here, so every pointer field is eight bytes wide and placed by one rule:
//   it starts where its four-byte position starts, unless the eight bytes would overlap
//   another field of the same view, in which case it moves to the first free 8 bytes.
// That gives:
//   stream switch (0x25):           a[0] on/off, callback a[4..11]
//   reply buffer (0x68, 0x69, 0x73): a[0] selector or result, a[1] result, buffer a[4..11]
//   block view (0x76/77/7A/7B):      a[0] selector, address a[4..7], count a[8..9],
//                                    buffer a[12..19]
//   raw view (0xA4):                 frameSize a[4..7], frame a[8..15] (moved: a[0..7]
//                                    would overlap frameSize)
// Nothing outside this program sees these positions.
inline constexpr std::size_t kPointerFieldSize = 8;
static_assert(sizeof(void*) <= kPointerFieldSize, "pointer fields are 8 bytes wide");

template <typename Pointer>
Pointer LoadPointer(const CommandArgs& a, std::size_t at) {
  static_assert(sizeof(Pointer) <= kPointerFieldSize);
  assert(HasBytes(a.bytes, at, kPointerFieldSize));
  Pointer p{};
  std::memcpy(&p, a.data() + at, sizeof p);
  return p;
}

template <typename Pointer>
void StorePointer(CommandArgs& a, std::size_t at, Pointer p) {
  static_assert(sizeof(Pointer) <= kPointerFieldSize);
  assert(HasBytes(a.bytes, at, kPointerFieldSize));
  std::memset(a.data() + at, 0, kPointerFieldSize);
  std::memcpy(a.data() + at, &p, sizeof p);
}

// Number fields of the block, little-endian through the wire format's checked access. The
// positions are the views' constants, so a field outside the block is a programming error.
inline std::uint16_t LoadLe16(const CommandArgs& a, std::size_t at) {
  assert(HasBytes(a.bytes, at, 2));
  return ReadLe16(a.bytes, at).value_or(0);
}
inline std::uint32_t LoadLe32(const CommandArgs& a, std::size_t at) {
  assert(HasBytes(a.bytes, at, 4));
  return ReadLe32(a.bytes, at).value_or(0);
}
inline void StoreLe16(CommandArgs& a, std::size_t at, std::uint16_t value) {
  [[maybe_unused]] const bool stored = WriteLe16(a.bytes, at, value);
  assert(stored);
}
inline void StoreLe32(CommandArgs& a, std::size_t at, std::uint32_t value) {
  [[maybe_unused]] const bool stored = WriteLe32(a.bytes, at, value);
  assert(stored);
}

// Number 0x0B: a[0..3] the component selector (only a[0] reaches the device); the 16-byte
// version text comes back in a[4..19], terminated at a[20].
struct VersionTextView {
  static constexpr std::size_t kSelector = 0;
  static constexpr std::size_t kText = 4;
  static constexpr std::size_t kTextWidth = 16;
};

// Number 0x25: a[0] not 0 installs the DeviceLink::StreamCallback at a[4..11], 0
// removes it.
struct StreamSwitchView {
  static constexpr std::size_t kOn = 0;
  static constexpr std::size_t kCallback = 4;
};

// Numbers 0x68, 0x69 and 0x73 write part of their reply into a caller-owned area.
struct ReplyBufferView {
  static constexpr std::size_t kBuffer = 4;
};

// Block transfers 0x76, 0x77, 0x7A, 0x7B.
struct BlockView {
  static constexpr std::size_t kSelector = 0;
  static constexpr std::size_t kAddress = 4;  // unsigned 32-bit
  static constexpr std::size_t kCount = 8;    // unsigned 16-bit
  static constexpr std::size_t kBuffer = 12;  // caller-owned area of `count` bytes

  static void Fill(CommandArgs& a, std::uint8_t selector, std::uint32_t address,
                   std::uint16_t count, std::uint8_t* buffer);
};

// Raw request 0xA4: a whole caller-built frame in, the whole response frame back.
struct RawView {
  static constexpr std::size_t kFrameSize = 4;  // unsigned 32-bit size of the buffer
  static constexpr std::size_t kFrame = 8;      // caller-owned frame buffer

  static void Fill(CommandArgs& a, std::uint8_t* frame, std::uint32_t frameSize);
};

static_assert(BlockView::kCount + 2 <= BlockView::kBuffer);
static_assert(RawView::kFrameSize + 4 <= RawView::kFrame);

}  // namespace tbr

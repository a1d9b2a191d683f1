#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tbr {

// Byte 0 of every request and response frame.
enum class FrameKind : std::uint8_t {
  kSet = 0,       // host: change a value or start an action
  kSetAck = 1,    // device: answer to a Set
  kGet = 2,       // host: read a value
  kGetReply = 3,  // device: answer to a Get
  kNotice = 4,    // device: later completion message on the notification path
};

// The answer a device gives to a request of this kind.
constexpr FrameKind ReplyKindFor(FrameKind request) {
  return request == FrameKind::kGet ? FrameKind::kGetReply : FrameKind::kSetAck;
}

// 16-bit command code: the high byte is the group, the low byte the item within it.
using CommandCode = std::uint16_t;

inline constexpr std::size_t kFrameHeaderSize = 8;
// Largest payload a 16-bit length field can announce, and the largest frame.
inline constexpr std::size_t kMaxFramePayload = 0xFFFF;
inline constexpr std::size_t kMaxFrameSize = kFrameHeaderSize + kMaxFramePayload;

// The 8-byte header that leads a request (host to device).
struct RequestHeader {
  FrameKind kind = FrameKind::kSet;
  CommandCode code = 0;
  std::uint8_t param = 0;
  std::uint8_t status = 0;
  std::uint8_t statusDetail = 0;
  std::uint16_t length = 0;  // payload bytes after the header

  // Writes all 8 header bytes to the start of `frame` (which holds at least 8 bytes).
  void WriteTo(std::span<std::uint8_t> frame) const;
};

// The 8-byte header that leads a response (device to host).
struct ResponseHeader {
  std::uint8_t kind = 0;  // raw: a device may send a value outside FrameKind
  CommandCode code = 0;
  std::uint8_t param = 0;
  std::uint8_t status = 0;
  std::uint8_t statusDetail = 0;
  std::uint16_t length = 0;

  // Reads the header from the start of `frame` (which holds at least 8 bytes).
  static ResponseHeader ReadFrom(std::span<const std::uint8_t> frame);
};

// Little-endian helpers for frame and block fields.
inline void StoreLe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint16_t LoadLe16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline void StoreLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}
inline std::uint32_t LoadLe32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace tbr

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tbr::sim {

// One HID report without its report-ID byte: a marker and a 63-byte fragment.
inline constexpr std::size_t kReportSize = 64;
inline constexpr std::size_t kFragmentSize = 63;
using Report = std::array<std::uint8_t, kReportSize>;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMaxFrameSize = kHeaderSize + 0xFFFF;

// Frame kinds as the device sees them.
inline constexpr std::uint8_t kKindSet = 0;
inline constexpr std::uint8_t kKindSetAck = 1;
inline constexpr std::uint8_t kKindGet = 2;
inline constexpr std::uint8_t kKindGetReply = 3;
inline constexpr std::uint8_t kKindNotice = 4;

// Report markers.
inline constexpr std::uint8_t kMarkerRequestFirst = 0x80;
inline constexpr std::uint8_t kMarkerRequestMiddle = 0x81;
inline constexpr std::uint8_t kMarkerRequestLast = 0x82;
inline constexpr std::uint8_t kMarkerResponseFirst = 0x83;
inline constexpr std::uint8_t kMarkerResponseMiddle = 0x84;
inline constexpr std::uint8_t kMarkerResponseLast = 0x85;
inline constexpr std::uint8_t kMarkerMessage = 0x90;
inline constexpr std::uint8_t kMarkerStreamFirst = 0xA0;
inline constexpr std::uint8_t kMarkerStreamMiddle = 0xA1;
inline constexpr std::uint8_t kMarkerStreamLast = 0xA2;

inline std::uint16_t GetLe16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t GetLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// The 8-byte header that leads every request and answer.
struct FrameHeader {
  std::uint8_t kind = 0;
  std::uint16_t code = 0;
  std::uint8_t param = 0;
  std::uint8_t status = 0;
  std::uint8_t statusDetail = 0;
  std::uint16_t length = 0;

  // `frame` holds at least kHeaderSize bytes.
  static FrameHeader Parse(std::span<const std::uint8_t> frame);
};

// Builds a whole frame: the header (its length taken from the payload) and the payload.
std::vector<std::uint8_t> BuildFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t param,
                                     std::uint8_t status, std::span<const std::uint8_t> payload);

}  // namespace tbr::sim

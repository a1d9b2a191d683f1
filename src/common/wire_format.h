#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tbr {

// The one place where the host reads and writes the device protocol's bytes: the 8-byte
// frame header, the 64-byte report layout with its markers, the single-report device
// messages and the little-endian fields. Every access checks that the field lies wholly
// inside the bytes it is read from or written to. (The simulator keeps a codec of its own
// on purpose, so that it stays an independent check of this one.)

// ---- Little-endian fields -------------------------------------------------------------

// True when `count` bytes starting at `offset` lie inside `bytes`.
constexpr bool HasBytes(std::span<const std::uint8_t> bytes, std::size_t offset,
                        std::size_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

inline std::optional<std::uint8_t> ReadU8(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (!HasBytes(bytes, offset, 1)) {
    return std::nullopt;
  }
  return bytes[offset];
}

inline std::optional<std::uint16_t> ReadLe16(std::span<const std::uint8_t> bytes,
                                             std::size_t offset) {
  if (!HasBytes(bytes, offset, 2)) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::optional<std::uint32_t> ReadLe32(std::span<const std::uint8_t> bytes,
                                             std::size_t offset) {
  if (!HasBytes(bytes, offset, 4)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(bytes[offset]) |
         (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Writers store nothing and answer false when the field does not fit.
inline bool WriteLe16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  if (!HasBytes(bytes, offset, 2)) {
    return false;
  }
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  return true;
}

inline bool WriteLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  if (!HasBytes(bytes, offset, 4)) {
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return true;
}

// ---- Frame header ---------------------------------------------------------------------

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

// Where each header field stands in a frame.
namespace frame_field {
inline constexpr std::size_t kKind = 0;
inline constexpr std::size_t kCode = 1;  // 16-bit little-endian
inline constexpr std::size_t kParam = 3;
inline constexpr std::size_t kStatus = 4;
inline constexpr std::size_t kStatusDetail = 5;
inline constexpr std::size_t kLength = 6;  // 16-bit little-endian: payload bytes
}  // namespace frame_field

inline constexpr std::size_t kFrameHeaderSize = 8;
// Largest payload a 16-bit length field can announce, and the largest frame.
inline constexpr std::size_t kMaxFramePayload = 0xFFFF;
inline constexpr std::size_t kMaxFrameSize = kFrameHeaderSize + kMaxFramePayload;

// Response `status` values that count as success; any other fails the request.
inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusOkAlt = 0xFE;
constexpr bool IsSuccessStatus(std::uint8_t status) {
  return status == kStatusOk || status == kStatusOkAlt;
}

// The 8-byte header that leads a request (host to device).
struct RequestHeader {
  FrameKind kind = FrameKind::kSet;
  CommandCode code = 0;
  std::uint8_t param = 0;
  std::uint8_t status = 0;
  std::uint8_t statusDetail = 0;
  std::uint16_t length = 0;  // payload bytes after the header

  // Writes all 8 header bytes to the start of `frame`; false (and nothing written) when
  // `frame` is shorter than a header.
  bool WriteTo(std::span<std::uint8_t> frame) const {
    if (frame.size() < kFrameHeaderSize) {
      return false;
    }
    frame[frame_field::kKind] = static_cast<std::uint8_t>(kind);
    WriteLe16(frame, frame_field::kCode, code);
    frame[frame_field::kParam] = param;
    frame[frame_field::kStatus] = status;
    frame[frame_field::kStatusDetail] = statusDetail;
    WriteLe16(frame, frame_field::kLength, length);
    return true;
  }
};

// The 8-byte header that leads a response (device to host).
struct ResponseHeader {
  std::uint8_t kind = 0;  // raw: a device may send a value outside FrameKind
  CommandCode code = 0;
  std::uint8_t param = 0;
  std::uint8_t status = 0;
  std::uint8_t statusDetail = 0;
  std::uint16_t length = 0;

  bool Is(FrameKind k) const { return kind == static_cast<std::uint8_t>(k); }

  // Reads the header from the start of `frame`; nothing when it is shorter than a header.
  static std::optional<ResponseHeader> ReadFrom(std::span<const std::uint8_t> frame) {
    if (frame.size() < kFrameHeaderSize) {
      return std::nullopt;
    }
    ResponseHeader h;
    h.kind = frame[frame_field::kKind];
    h.code = *ReadLe16(frame, frame_field::kCode);
    h.param = frame[frame_field::kParam];
    h.status = frame[frame_field::kStatus];
    h.statusDetail = frame[frame_field::kStatusDetail];
    h.length = *ReadLe16(frame, frame_field::kLength);
    return h;
  }
};

// Header plus the payload the frame's own `length` field announces; nothing when the
// bytes are shorter than a header.
inline std::optional<std::size_t> AnnouncedFrameSize(std::span<const std::uint8_t> frame) {
  const std::optional<std::uint16_t> length = ReadLe16(frame, frame_field::kLength);
  if (!length || frame.size() < kFrameHeaderSize) {
    return std::nullopt;
  }
  return kFrameHeaderSize + *length;
}

// ---- Reports --------------------------------------------------------------------------

// A report is what one HID read delivers or one write takes, without the report-ID byte:
// a marker byte and a fragment.
inline constexpr std::size_t kReportLength = 64;
inline constexpr std::size_t kReportMarkerOffset = 0;
inline constexpr std::size_t kFragmentOffset = 1;
inline constexpr std::size_t kFragmentLength = kReportLength - kFragmentOffset;

namespace marker {
// Host to device: a request frame.
inline constexpr std::uint8_t kRequestFirst = 0x80;  // also the only report of a short one
inline constexpr std::uint8_t kRequestMiddle = 0x81;
inline constexpr std::uint8_t kRequestLast = 0x82;
// Device to host: a response frame.
inline constexpr std::uint8_t kResponseFirst = 0x83;
inline constexpr std::uint8_t kResponseMiddle = 0x84;
inline constexpr std::uint8_t kResponseLast = 0x85;
// Device to host: a stream message.
inline constexpr std::uint8_t kStreamFirst = 0xA0;
inline constexpr std::uint8_t kStreamMiddle = 0xA1;
inline constexpr std::uint8_t kStreamLast = 0xA2;
}  // namespace marker

// Markers 0x90 to 0x9F (any low nibble) carry a single-report device message: a Notice
// frame when fragment byte 0 is kNotice, otherwise a notification.
constexpr bool IsDeviceMessageMarker(std::uint8_t m) {
  return (m & 0xF0) == 0x90;
}
constexpr bool IsNoticeFragment(std::span<const std::uint8_t> fragment) {
  return !fragment.empty() && fragment[0] == static_cast<std::uint8_t>(FrameKind::kNotice);
}

// A response whose `length` is at most this fits in its first report (8 + 55 = 63).
inline constexpr std::size_t kResponseOneReportLimit = kFragmentLength - kFrameHeaderSize;

// ---- Stream messages ------------------------------------------------------------------

// As joined: N (16-bit little-endian, the bytes from the type on), the message type, then
// N - 1 data bytes.
namespace stream_field {
inline constexpr std::size_t kLength = 0;
inline constexpr std::size_t kType = 2;
inline constexpr std::size_t kData = 3;
}  // namespace stream_field
// A stream message whose N is at most this fits in its first report (2 + 61 = 63).
inline constexpr std::size_t kStreamOneReportLimit = kFragmentLength - stream_field::kType;

// ---- Notifications --------------------------------------------------------------------

// Fragment byte 0 of a notification. The device gives them meaning; the host only passes
// the delivered ones on. The value is one byte (fragment byte 1), except for
// kWordValue, whose value is fragment bytes 1 (high) and 2 (low).
namespace notification {
inline constexpr std::uint8_t kByteValue1 = 1;
inline constexpr std::uint8_t kByteValue2 = 2;
inline constexpr std::uint8_t kWordValue = 3;
inline constexpr std::uint8_t kByteValue5 = 5;
inline constexpr std::uint8_t kByteValue7 = 7;
}  // namespace notification

struct Notification {
  int code = 0;
  int value = 0;
};

// The notification a fragment carries, or nothing for a sub-code that is dropped (or a
// fragment too short for its value).
inline std::optional<Notification> ParseNotification(std::span<const std::uint8_t> fragment) {
  const std::optional<std::uint8_t> subCode = ReadU8(fragment, 0);
  if (!subCode) {
    return std::nullopt;
  }
  switch (*subCode) {
    case notification::kByteValue1:
    case notification::kByteValue2:
    case notification::kByteValue5:
    case notification::kByteValue7:
      if (const auto value = ReadU8(fragment, 1)) {
        return Notification{*subCode, *value};
      }
      return std::nullopt;
    case notification::kWordValue:
      if (HasBytes(fragment, 1, 2)) {
        return Notification{*subCode, fragment[1] * 256 + fragment[2]};
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace tbr

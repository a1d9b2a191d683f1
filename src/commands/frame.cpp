/*
 * Converts the 8-byte frame header to and from bytes field by field, independent of struct padding
 * and host byte order; both directions must use the same offsets.
 */
#include "commands/frame.h"

#include <cassert>

namespace tbr {

void RequestHeader::WriteTo(std::span<std::uint8_t> frame) const {
  // Compiled out under NDEBUG, so the caller must guarantee the size.
  assert(frame.size() >= kFrameHeaderSize);
  frame[0] = static_cast<std::uint8_t>(kind);
  // Low byte first: code 0x0901 becomes 01 09.
  StoreLe16(&frame[1], code);
  frame[3] = param;
  frame[4] = status;
  frame[5] = statusDetail;
  StoreLe16(&frame[6], length);
}

ResponseHeader ResponseHeader::ReadFrom(std::span<const std::uint8_t> frame) {
  assert(frame.size() >= kFrameHeaderSize);
  ResponseHeader h;
  h.kind = frame[0];
  h.code = LoadLe16(&frame[1]);
  h.param = frame[3];
  h.status = frame[4];
  h.statusDetail = frame[5];
  h.length = LoadLe16(&frame[6]);
  return h;
}

}  // namespace tbr

/*
 * Converts between frame headers and bytes, with 16-bit fields low byte first: bytes 34 12 at
 * offset 1 parse as code 0x1234.
 */
#include "sim/wire_frame.h"

namespace tbr::sim {

FrameHeader FrameHeader::Parse(std::span<const std::uint8_t> frame) {
  FrameHeader h;
  h.kind = frame[0];
  h.code = GetLe16(frame, 1);
  h.param = frame[3];
  h.status = frame[4];
  h.statusDetail = frame[5];
  h.length = GetLe16(frame, 6);
  return h;
}

std::vector<std::uint8_t> BuildFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t param,
                                     std::uint8_t status, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> frame;
  frame.reserve(kHeaderSize + payload.size());
  frame.push_back(kind);
  PutLe16(frame, code);
  frame.push_back(param);
  frame.push_back(status);
  frame.push_back(0);
  // The field has 16 bits, so a payload may hold at most 0xFFFF bytes; 300 bytes are written as 2C
  // 01.
  PutLe16(frame, static_cast<std::uint16_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

}  // namespace tbr::sim

/*
 * Builds frames byte by byte and cuts them into 64-byte reports. A frame starts as an 8-byte
 * header plus payload from Frame, is split by CutFrame or CutBySize, and each piece is wrapped by
 * MakeReport. CutFrame consults the length announced inside the frame, CutBySize just the real
 * size, so a test can also send frames whose header disagrees with their content. The functions
 * share no state.
 */
#include "frames.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace tbr::test {

// The length field comes from the payload itself: 300 bytes (0x012C) give 2C 01. It holds 16 bits,
// so a payload above 65535 bytes is appended whole but announced modulo 65536.
Bytes Frame(std::uint8_t kind, std::uint16_t code, std::uint8_t param, const Bytes& payload,
            std::uint8_t status, std::uint8_t statusDetail) {
  Bytes frame = {kind,
                 static_cast<std::uint8_t>(code & 0xFF),
                 static_cast<std::uint8_t>(code >> 8),
                 param,
                 status,
                 statusDetail,
                 static_cast<std::uint8_t>(payload.size() & 0xFF),
                 static_cast<std::uint8_t>(payload.size() >> 8)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

Bytes ResponseFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t param, std::uint16_t length,
                    Bytes payload, std::uint8_t status) {
  // Works on the by-value copy, so the caller's payload is untouched.
  payload.resize(length);
  return Frame(kind, code, param, payload, status);
}

Bytes Le16(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

Bytes Le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

Bytes Pattern(std::size_t n, std::uint8_t first) {
  Bytes bytes(n);
  // The counter is a byte, so it wraps: n = 3 from 254 gives FE FF 00.
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Unchecked: the caller must make sure that `at` + 1 is inside `bytes`.
std::uint16_t LoadLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t LoadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(LoadLe16(bytes, at)) |
         (static_cast<std::uint32_t>(LoadLe16(bytes, at + 2)) << 16);
}

std::uint16_t CodeOf(std::span<const std::uint8_t> frame) {
  // A frame too short to hold a code yields 0, the same as a real code 0.
  return frame.size() >= 3 ? LoadLe16(frame, 1) : 0;
}

Report MakeReport(std::uint8_t marker, std::span<const std::uint8_t> fragment) {
  // Zeroed first, so the bytes behind a short fragment are 0. A fragment longer than 63 bytes
  // loses its tail without notice.
  Report report{};
  report[0] = marker;
  std::copy_n(fragment.begin(), std::min(fragment.size(), kFragment), report.begin() + 1);
  return report;
}

Report MakeReport(std::uint8_t marker, std::initializer_list<std::uint8_t> fragment) {
  return MakeReport(marker, std::span<const std::uint8_t>(fragment.begin(), fragment.size()));
}

std::vector<Report> CutFrame(std::uint8_t first, std::span<const std::uint8_t> frame,
                             std::size_t oneReportLimit) {
  // Answers announce their length in header bytes 6..7, stream messages in bytes 0..1.
  const std::size_t lengthAt = first == 0xA0 ? 0 : 6;
  // A frame too short to contain its length field counts as announcing 0 and so takes one report.
  const std::size_t announced = frame.size() > lengthAt + 1 ? LoadLe16(frame, lengthAt) : 0;
  std::vector<Report> reports;
  // Besides the announced length, the real size counts: a frame that fits one fragment is not
  // split even if its header promises more. One that announces little but is longer than 63 bytes
  // is cut off at 63.
  if (announced <= oneReportLimit || frame.size() <= kFragment) {
    reports.push_back(MakeReport(first, frame.first(std::min(frame.size(), kFragment))));
    return reports;
  }
  // At least two rounds here, as the frame exceeds 63 bytes. With 150 bytes and first = 0x83: 63
  // bytes under 0x83, 63 under 0x84, 24 under 0x85. With 126 bytes there is no middle report.
  for (std::size_t at = 0; at < frame.size(); at += kFragment) {
    const std::size_t n = std::min(kFragment, frame.size() - at);
    const std::uint8_t marker = at == 0                  ? first
                                : at + n == frame.size() ? static_cast<std::uint8_t>(first + 2)
                                                         : static_cast<std::uint8_t>(first + 1);
    reports.push_back(MakeReport(marker, frame.subspan(at, n)));
  }
  return reports;
}

std::vector<Report> ResponseReports(std::span<const std::uint8_t> frame) {
  // 63 - 8 = 55: the largest payload that shares one fragment with the header.
  return CutFrame(0x83, frame, kFragment - 8);
}

std::vector<Report> CutBySize(std::uint8_t first, std::span<const std::uint8_t> frame) {
  std::vector<Report> reports;
  // The `at == 0` test lets an empty frame through once, giving one zero-filled report with marker
  // `first`.
  for (std::size_t at = 0; at < frame.size() || at == 0; at += kFragment) {
    const std::size_t n = std::min(kFragment, frame.size() - at);
    const std::uint8_t marker = at == 0                  ? first
                                : at + n == frame.size() ? static_cast<std::uint8_t>(first + 2)
                                                         : static_cast<std::uint8_t>(first + 1);
    reports.push_back(MakeReport(marker, frame.subspan(at, n)));
    if (at + n >= frame.size()) {
      break;
    }
  }
  return reports;
}

std::vector<Report> RequestReports(std::span<const std::uint8_t> frame) {
  return CutBySize(0x80, frame);
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kShown = 96;
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Above 96 bytes, the first and last 48 are printed. For 200 bytes, i jumps from 48 to 152 and
    // the loop goes on to 199.
    if (bytes.size() > kShown && i == kShown / 2) {
      text += "... (" + std::to_string(bytes.size()) + " bytes) ... ";
      i = bytes.size() - kShown / 2;
    }
    std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
    text += digits;
  }
  if (!text.empty()) {
    text.pop_back();
  }
  return text.empty() ? "(nothing)" : text;
}

}  // namespace tbr::test

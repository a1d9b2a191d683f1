#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/wire_frame.h"

namespace tbr::sim {

// Joins the host's request reports (0x80 first, 0x81 middle, 0x82 last) into frames, the
// way the device firmware must: the first report's length field says whether the frame
// fits in one report; otherwise the last marker ends it. Departures from the framing
// rules are reported so that a test can catch a host that breaks them.
class RequestJoiner {
 public:
  enum class Outcome {
    kPending,  // part of a longer request; nothing to do yet
    kFrame,    // Frame() holds a complete request
    kIgnored,  // not a request report, or a fragment without a first one
    kDropped,  // a request that cannot be decoded (too short, too long)
  };

  Outcome Feed(std::span<const std::uint8_t, kReportSize> report);
  const std::vector<std::uint8_t>& Frame() const { return frame_; }
  // Why the last report broke the framing rules (empty when it kept them). Set with
  // kIgnored and kDropped, and with kFrame when the frame was decodable nonetheless.
  const std::string& Violation() const { return violation_; }
  void Reset();

 private:
  Outcome Complete();

  std::vector<std::uint8_t> frame_;
  std::size_t expected_ = 0;  // 8 + the length field
  std::size_t reports_ = 0;
  bool inProgress_ = false;
  std::string violation_;
};

// Cuts a response frame into 0x83/0x84/0x85 reports (a frame of at most 63 bytes goes in
// one 0x83 report), zero-filled after the frame.
std::vector<Report> EncodeResponse(std::span<const std::uint8_t> frame);
// A single-report device message (0x90): a Notice frame or a notification.
Report EncodeDeviceMessage(std::span<const std::uint8_t> fragment);
// A stream message: 16-bit length N, the type and N - 1 data bytes, in 0xA0/0xA1/0xA2
// reports.
std::vector<Report> EncodeStream(std::uint8_t type, std::span<const std::uint8_t> data);

}  // namespace tbr::sim

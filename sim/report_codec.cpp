/*
 * Converts between frames and fixed-size reports whose first byte is a marker. For requests, Feed
 * gathers fragments until the announced length fits in the first report or the last marker
 * arrives, then Complete checks and trims the frame. Outgoing responses and streams share one
 * fragmenting routine. The joiner keeps its state between calls, so reports must be fed in arrival
 * order, and Frame() should be read after kFrame and before the next Feed.
 */
#include "sim/report_codec.h"

#include <algorithm>

namespace tbr::sim {

namespace {

// The host never sends more than a maximal frame; a run that outgrows it is dropped.
constexpr std::size_t kMaxJoined = kMaxFrameSize + kFragmentSize;

// Cuts bytes into reports, leaving zeros after the data. With 63-byte fragments, 100 bytes give a
// first report with 63 bytes and a last one with 37. The loop body runs at least once, so empty
// input still yields one report.
std::vector<Report> Fragment(std::span<const std::uint8_t> bytes, std::uint8_t first,
                             std::uint8_t middle, std::uint8_t last, bool single) {
  std::vector<Report> reports;
  std::size_t at = 0;
  do {
    Report r{};
    const std::size_t n = std::min(kFragmentSize, bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, r.begin() + 1);
    at += n;
    if (reports.empty()) {
      r[0] = first;
    } else {
      r[0] = at >= bytes.size() ? last : middle;
    }
    reports.push_back(r);
  } while (!single && at < bytes.size());
  return reports;
}

}  // namespace

RequestJoiner::Outcome RequestJoiner::Feed(std::span<const std::uint8_t, kReportSize> report) {
  violation_.clear();
  const std::uint8_t marker = report[0];
  const auto fragment = report.subspan(1);
  if (marker == kMarkerRequestFirst) {
    if (inProgress_) {
      // The unfinished request is discarded and the new one is joined as usual; Complete carries
      // this note forward if the new request fits in one report.
      violation_ = "a new request began before the last one was complete";
    }
    frame_.assign(fragment.begin(), fragment.end());
    // The length field excludes the header: a value of 100 gives 108 bytes, which need a second
    // report.
    expected_ = kHeaderSize + GetLe16(fragment, 6);
    reports_ = 1;
    inProgress_ = expected_ > kFragmentSize;
    return inProgress_ ? Outcome::kPending : Complete();
  }
  if (marker == kMarkerRequestMiddle || marker == kMarkerRequestLast) {
    if (!inProgress_) {
      violation_ = "a continuation report without a first report";
      return Outcome::kIgnored;
    }
    frame_.insert(frame_.end(), fragment.begin(), fragment.end());
    ++reports_;
    // The bound stops a run of middle reports from growing the frame without end. After the reset,
    // further continuations are ignored until a new first report.
    if (frame_.size() > kMaxJoined) {
      violation_ = "a request longer than any frame";
      Reset();
      return Outcome::kDropped;
    }
    if (marker == kMarkerRequestMiddle) {
      return Outcome::kPending;
    }
    inProgress_ = false;
    return Complete();
  }
  // The joining state is untouched, so a request in progress can still be completed.
  violation_ = "a report with an unknown marker";
  return Outcome::kIgnored;
}

// Checks the joined bytes against the announced length. Too few bytes drop the request, while a
// wrong report count or non-zero fill is only noted and the frame is still delivered.
RequestJoiner::Outcome RequestJoiner::Complete() {
  const std::string earlier = violation_;
  if (frame_.size() < expected_) {
    violation_ = "the last report came before the frame's length was reached";
    return Outcome::kDropped;
  }
  // Rounds up: 108 bytes need (108 + 62) / 63 = 2 reports.
  const std::size_t wanted = (expected_ + kFragmentSize - 1) / kFragmentSize;
  // Must run before the resize, which cuts the fill bytes off.
  const bool fillIsZero = std::all_of(frame_.begin() + static_cast<std::ptrdiff_t>(expected_),
                                      frame_.end(), [](std::uint8_t b) { return b == 0; });
  frame_.resize(expected_);
  if (reports_ != wanted) {
    violation_ = "the request took " + std::to_string(reports_) + " reports instead of " +
                 std::to_string(wanted);
  } else if (!fillIsZero) {
    violation_ = "the bytes after the end of the frame are not zero";
  } else {
    violation_ = earlier;
  }
  return Outcome::kFrame;
}

void RequestJoiner::Reset() {
  frame_.clear();
  expected_ = 0;
  reports_ = 0;
  inProgress_ = false;
}

std::vector<Report> EncodeResponse(std::span<const std::uint8_t> frame) {
  return Fragment(frame, kMarkerResponseFirst, kMarkerResponseMiddle, kMarkerResponseLast,
                  frame.size() <= kFragmentSize);
}

Report EncodeDeviceMessage(std::span<const std::uint8_t> fragment) {
  Report r{};
  r[0] = kMarkerMessage;
  std::copy_n(fragment.begin(), std::min(kFragmentSize, fragment.size()), r.begin() + 1);
  return r;
}

std::vector<Report> EncodeStream(std::uint8_t type, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> message;
  // The length counts the type byte too: 5 data bytes give a length of 6 and a message of 8 bytes.
  PutLe16(message, static_cast<std::uint16_t>(data.size() + 1));
  message.push_back(type);
  message.insert(message.end(), data.begin(), data.end());
  return Fragment(message, kMarkerStreamFirst, kMarkerStreamMiddle, kMarkerStreamLast,
                  message.size() <= kFragmentSize);
}

}  // namespace tbr::sim

#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tbr {

// What HidDevice needs to know of an interface's reports, as a HID report descriptor
// declares them.
struct HidReportLayout {
  bool usesReportIds = false;
  // The largest report of each kind in bytes plus one byte for the report ID (also for a
  // device without report IDs); 0 when the descriptor declares no report of that kind.
  int inputReportByteLength = 0;
  int outputReportByteLength = 0;
  // The report ID of the first output button field (a 1-bit field); without one, of the
  // first output value field; 0 without report IDs or output fields.
  std::uint8_t outputReportId = 0;
};

// Parses a report descriptor; nullopt for a malformed one (truncated item, report ID 0,
// unbalanced push/pop, a report larger than the kernel accepts).
std::optional<HidReportLayout> ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace tbr

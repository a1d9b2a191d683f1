/*
 * Keeps the device's conversation in the order it was added and renders it as text. Add stores
 * each entry's bytes whole; Format walks the list from the oldest entry and shortens long ones
 * only in its output, with labels from TranscriptKindName.
 */
#include "sim/transcript.h"

#include <cstdio>

namespace tbr::sim {

namespace {

constexpr std::size_t kShownBytes = 24;

}  // namespace

void Transcript::Add(SimMillis time, TranscriptKind kind, std::vector<std::uint8_t> bytes,
                     std::string note) {
  entries_.push_back({time, kind, std::move(bytes), std::move(note)});
}

const char* TranscriptKindName(TranscriptKind kind) {
  switch (kind) {
    case TranscriptKind::kRequest:
      return "request";
    case TranscriptKind::kAnswer:
      return "answer";
    case TranscriptKind::kNotice:
      return "notice";
    case TranscriptKind::kNotification:
      return "notification";
    case TranscriptKind::kStream:
      return "stream";
    case TranscriptKind::kGarbage:
      return "garbage";
    case TranscriptKind::kEvent:
      return "event";
    case TranscriptKind::kViolation:
      return "violation";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // about an unhandled kind.
  return "?";
}

std::string Transcript::Format() const {
  std::string out;
  for (const TranscriptEntry& e : entries_) {
    char head[64];
    const char* arrow = e.kind == TranscriptKind::kRequest ? ">"
                        : e.kind == TranscriptKind::kEvent || e.kind == TranscriptKind::kViolation
                            ? "*"
                            : "<";
    // Even a 20-character time fits: 20 + 4 + 1 + 1 + 12 is 38 characters, well below 64.
    std::snprintf(head, sizeof head, "%8lld ms %s %-12s", static_cast<long long>(e.time.count()),
                  arrow, TranscriptKindName(e.kind));
    out += head;
    for (std::size_t i = 0; i < e.bytes.size() && i < kShownBytes; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", e.bytes[i]);
      out += hex;
    }
    // The count is the full size, not the remainder: 65 bytes show 24 and then "(65 bytes)", while
    // exactly 24 get no suffix.
    if (e.bytes.size() > kShownBytes) {
      out += " ... (" + std::to_string(e.bytes.size()) + " bytes)";
    }
    if (!e.note.empty()) {
      out += "  ; " + e.note;
    }
    out += '\n';
  }
  return out;
}

}  // namespace tbr::sim

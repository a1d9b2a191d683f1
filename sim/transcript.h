#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_clock.h"

namespace tbr::sim {

// What one transcript line records.
enum class TranscriptKind {
  kRequest,       // a joined request frame from the host
  kAnswer,        // an answer frame (its first report went out)
  kNotice,        // a Notice frame on the message path
  kNotification,  // a notification report
  kStream,        // a stream message
  kGarbage,       // a report the host should ignore
  kEvent,         // the device changed: left, came back, adopted a version, ...
  kViolation,     // the host broke the framing or report rules
};

struct TranscriptEntry {
  SimMillis time{0};
  TranscriptKind kind = TranscriptKind::kEvent;
  std::vector<std::uint8_t> bytes;  // the frame, message or report
  std::string note;
};

// The device's record of every request and answer, for tests and debugging. Not
// thread-safe by itself: the device guards it. Only test-rig builds record
// (transcript.cpp); elsewhere Add does nothing and the rest is not built.
class Transcript {
 public:
  void Add(SimMillis time, TranscriptKind kind, std::vector<std::uint8_t> bytes,
           std::string note = {});
  const std::vector<TranscriptEntry>& Entries() const { return entries_; }
  // Forgets the entries and their storage: a long-running device keeps nothing of a
  // record that was cleared.
  void Clear() { std::vector<TranscriptEntry>().swap(entries_); }
  // One line per entry: time, direction, kind, the first bytes and the note.
  std::string Format() const;

 private:
  std::vector<TranscriptEntry> entries_;
};

const char* TranscriptKindName(TranscriptKind kind);

}  // namespace tbr::sim

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "recording/conversation_event.h"

namespace tbr {

// Keeps the device conversation: always the newest kRingEvents events in a ring of
// fixed records allocated once here, and, once StartFile was called, every event as a
// line of a recording file (--record). Recording an event allocates nothing.
//
// Thread-safe: the link's receive thread and its sending thread record at once.
class ConversationRecorder {
 public:
  static constexpr std::size_t kRingEvents = 2000;

  // `header` names the program and the device it looks for; its `partial` fields are
  // filled by DumpRing.
  explicit ConversationRecorder(ConversationHeader header);
  ~ConversationRecorder();
  ConversationRecorder(const ConversationRecorder&) = delete;
  ConversationRecorder& operator=(const ConversationRecorder&) = delete;

  // Writes the header to `path` (UTF-8; created private, or emptied once open; a symbolic
  // link is refused) and every event from now on. False, with `error` set, when the file
  // cannot be created.
  bool StartFile(const std::string& path, std::string& error);
  // True when a write to the recording file failed since StartFile (later events were
  // not written); `error` says which file.
  bool FileFailed(std::string& error) const;

  // A number for a connection's events, unique in this recorder.
  std::uint32_t NextConnection() { return nextConnection_.fetch_add(1) + 1; }

  void RecordOpen(std::uint32_t connection, const HidInterfaceInfo& info);
  // What an enumeration found: an arrival for each interface not found by the one before,
  // a departure for each that it no longer finds.
  void RecordEnumeration(const std::vector<HidInterfaceInfo>& present);
  void RecordReport(std::uint32_t connection, ConversationEventKind kind,
                    std::span<const std::uint8_t> report);
  void RecordWriteFailure(std::uint32_t connection, HidIoResult result);
  void Record(std::uint32_t connection, ConversationEventKind kind);

  // Writes the ring (the newest events, oldest first) as a recording to `path` (opened as
  // StartFile opens its file). False, with `error` set, when it cannot.
  bool DumpRing(const std::string& path, std::string& error) const;
  // The same into `out`, which it closes; `path` names it in the error.
  bool DumpRing(std::FILE* out, const std::string& path, std::string& error) const;

  // Every event recorded so far (also those the ring no longer holds).
  std::uint64_t EventCount() const;

 private:
  // With lock_ held: the next ring record, its time and connection filled in.
  ConversationEvent& Next(std::uint32_t connection, ConversationEventKind kind);
  // With lock_ held: appends the newest record to the file, if one is being written.
  void WriteNewest(const ConversationEvent& event);
  // With lock_ held.
  void RecordInterface(ConversationEventKind kind, std::uint32_t connection,
                       const HidInterfaceInfo& info);

  const ConversationHeader header_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<std::uint32_t> nextConnection_{0};

  mutable std::mutex lock_;
  std::unique_ptr<ConversationEvent[]> ring_;
  std::uint64_t count_ = 0;
  std::unique_ptr<char[]> line_;  // one formatted line for the file
  std::FILE* file_ = nullptr;
  std::string filePath_;
  bool fileFailed_ = false;
  std::vector<HidInterfaceInfo> enumerated_;  // what the last enumeration found
};

// The header for this build's program `program` ("tbr5400kd-cli"): its version, the
// device's USB IDs and report lengths.
ConversationHeader ProgramConversationHeader(const std::string& program);

}  // namespace tbr

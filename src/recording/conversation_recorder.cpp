/*
 * Stamps each event of a device conversation into a fixed ring slot and, while a recording file is
 * open, appends the same event to it as one flushed line. The recording functions take lock_, fill
 * the slot that Next hands out and pass it to WriteNewest, so ring order, file order and
 * timestamps agree. DumpRing copies the ring under the lock and formats the copy afterwards, so
 * threads that record wait for a memory copy and not for the disk. A failed write sets
 * fileFailed_, which stops the file but not the ring.
 */
#include "recording/conversation_recorder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/device_ids.h"
#include "common/file_io.h"
#include "common/product_version.h"
#include "common/wire_format.h"
#include "recording/conversation_format.h"

namespace tbr {

namespace {

// True only means that stdio took the bytes. A full disk may show up no sooner than fflush or
// fclose, so callers test those too.
bool WriteAll(std::FILE* file, const char* data, std::size_t length) {
  return length == 0 || std::fwrite(data, 1, length, file) == length;
}

}  // namespace

// start_ is time zero for every event, so a file started later begins with a time well above 0.
ConversationRecorder::ConversationRecorder(ConversationHeader header)
    : header_(std::move(header)),
      start_(std::chrono::steady_clock::now()),
      ring_(std::make_unique<ConversationEvent[]>(kRingEvents)),
      line_(std::make_unique<char[]>(kConversationLineCapacity)) {}

// Takes no lock: no other thread may still be recording when this runs.
ConversationRecorder::~ConversationRecorder() {
  if (file_ != nullptr)
    std::fclose(file_);
}

bool ConversationRecorder::StartFile(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string why;
  std::FILE* file = OpenOutputFile(path, why);
  if (file == nullptr) {
    error = path + ": cannot be created for the recording (" + why + ")";
    return false;
  }
  // The old file is closed only once the new one is open, so a failed open leaves a running
  // recording as it was.
  if (file_ != nullptr)
    std::fclose(file_);
  file_ = file;
  filePath_ = path;
  ConversationHeader header = header_;
  header.partial = false;
  const std::string line = FormatConversationHeader(header);
  if (!WriteAll(file_, line.data(), line.size()) || std::fflush(file_) != 0) {
    fileFailed_ = true;
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

bool ConversationRecorder::FileFailed(std::string& error) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (fileFailed_)
    error = filePath_ + ": writing the recording failed; it ends early";
  return fileFailed_;
}

ConversationEvent& ConversationRecorder::Next(std::uint32_t connection,
                                              ConversationEventKind kind) {
  // Slots are reused in a circle: the event with index 2000 lands in slot 0 and overwrites the
  // oldest one.
  ConversationEvent& event = ring_[count_ % kRingEvents];
  ++count_;
  event.micros = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start_)
                                                .count());
  event.connection = connection;
  event.kind = kind;
  // The slot may still hold an older event. Without these resets a close could carry the length of
  // a report recorded 2000 events ago. Fields not reset here keep old values, so callers fill in
  // those their kind uses.
  event.result = HidIoResult::kOk;
  event.length = 0;
  return event;
}

void ConversationRecorder::WriteNewest(const ConversationEvent& event) {
  if (file_ == nullptr || fileFailed_)
    return;
  // line_ is shared by all recording threads, so its content is valid only while lock_ is held.
  const std::size_t length = FormatConversationEvent(event, line_.get());
  // Flushed line by line: a program that is killed still leaves what happened before.
  if (!WriteAll(file_, line_.get(), length) || std::fflush(file_) != 0)
    fileFailed_ = true;
}

void ConversationRecorder::RecordInterface(ConversationEventKind kind, std::uint32_t connection,
                                           const HidInterfaceInfo& info) {
  ConversationEvent& event = Next(connection, kind);
  event.vendorId = info.vendorId;
  event.productId = info.productId;
  // The lengths are ints and the slot has 16 bits. Clamping turns 70000 into 65535 and -1 into 0,
  // where a bare cast would give 4464 and 65535.
  event.inputReportLength =
      static_cast<std::uint16_t>(std::clamp(info.inputReportByteLength, 0, 0xFFFF));
  event.outputReportLength =
      static_cast<std::uint16_t>(std::clamp(info.outputReportByteLength, 0, 0xFFFF));
  event.reportId = info.outputReportId;
  WriteNewest(event);
}

void ConversationRecorder::RecordOpen(std::uint32_t connection, const HidInterfaceInfo& info) {
  std::lock_guard<std::mutex> guard(lock_);
  RecordInterface(ConversationEventKind::kOpen, connection, info);
}

// Records only differences: after {A, B}, finding {B, C} gives a departure for A, an arrival for C
// and nothing for B. The first call compares with an empty list, so everything present arrives.
void ConversationRecorder::RecordEnumeration(const std::vector<HidInterfaceInfo>& present) {
  const auto contains = [](const std::vector<HidInterfaceInfo>& list,
                           const HidInterfaceInfo& info) {
    return std::any_of(list.begin(), list.end(), [&info](const HidInterfaceInfo& other) {
      return SameDescription(info, other);
    });
  };
  std::lock_guard<std::mutex> guard(lock_);
  // Departures go first, so a device whose description changed leaves before its new form arrives.
  // Connection 0 marks events of no connection, as NextConnection starts at 1.
  for (const HidInterfaceInfo& info : enumerated_) {
    if (!contains(present, info))
      RecordInterface(ConversationEventKind::kDepart, 0, info);
  }
  for (const HidInterfaceInfo& info : present) {
    if (!contains(enumerated_, info))
      RecordInterface(ConversationEventKind::kArrive, 0, info);
  }
  // Replaced under the same lock as the comparison, so two enumerations at once cannot both report
  // the same change.
  enumerated_ = present;
}

void ConversationRecorder::RecordReport(std::uint32_t connection, ConversationEventKind kind,
                                        std::span<const std::uint8_t> report) {
  std::lock_guard<std::mutex> guard(lock_);
  ConversationEvent& event = Next(connection, kind);
  // A report longer than kMaxConversationReport is cut to that size. An empty span may have a null
  // data pointer, which memcpy must not be given even for 0 bytes.
  const std::size_t length = std::min(report.size(), kMaxConversationReport);
  if (length > 0)
    std::memcpy(event.bytes.data(), report.data(), length);
  event.length = static_cast<std::uint16_t>(length);
  WriteNewest(event);
}

void ConversationRecorder::RecordWriteFailure(std::uint32_t connection, HidIoResult result) {
  std::lock_guard<std::mutex> guard(lock_);
  // The failure needs an event of its own: the output report was recorded before the write, when
  // its result was not yet known.
  ConversationEvent& event = Next(connection, ConversationEventKind::kWriteFail);
  event.result = result;
  WriteNewest(event);
}

void ConversationRecorder::Record(std::uint32_t connection, ConversationEventKind kind) {
  std::lock_guard<std::mutex> guard(lock_);
  WriteNewest(Next(connection, kind));
}

std::uint64_t ConversationRecorder::EventCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

bool ConversationRecorder::DumpRing(const std::string& path, std::string& error) const {
  std::string why;
  std::FILE* out = OpenOutputFile(path, why);
  if (out == nullptr) {
    error = path + ": cannot be created for the recording (" + why + ")";
    return false;
  }
  return DumpRing(out, path, error);
}

bool ConversationRecorder::DumpRing(std::FILE* out, const std::string& path,
                                    std::string& error) const {
  std::vector<ConversationEvent> events;
  ConversationHeader header = header_;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // With count_ at 2500, kept is 2000 and the loop runs from event 500 to 2499, oldest first,
    // with dropped at 500. At exactly 2000 nothing has been overwritten and partial stays false.
    const std::uint64_t kept = std::min<std::uint64_t>(count_, kRingEvents);
    events.reserve(static_cast<std::size_t>(kept));
    for (std::uint64_t i = count_ - kept; i < count_; ++i)
      events.push_back(ring_[i % kRingEvents]);
    header.partial = count_ > kRingEvents;
    header.dropped = count_ - kept;
  }
  const std::string first = FormatConversationHeader(header);
  bool written = WriteAll(out, first.data(), first.size());
  std::vector<char> line(kConversationLineCapacity);
  for (const ConversationEvent& event : events) {
    if (!written)
      break;
    const std::size_t length = FormatConversationEvent(event, line.data());
    written = WriteAll(out, line.data(), length);
  }
  // The calls stand left of && so that they run even after a failed write; the other way round,
  // the file would stay open.
  written = std::fflush(out) == 0 && written;
  written = std::fclose(out) == 0 && written;
  if (!written) {
    error = path + ": writing the recording failed";
    return false;
  }
  return true;
}

ConversationHeader ProgramConversationHeader(const std::string& program) {
  ConversationHeader header;
  header.program = program + " " + std::to_string(kProductVersionMajor) + "." +
                   std::to_string(kProductVersionMinor) + "." +
                   std::to_string(kProductVersionBuild);
  header.vendorId = kUsbVendorId;
  header.productIdNormal = kProductIdNormal;
  header.productIdUpdate = kProductIdUpdate;
  header.inputReportLength = static_cast<int>(kReportLength) + 1;
  header.outputReportLength = static_cast<int>(kReportLength) + 1;
  return header;
}

}  // namespace tbr

/*
 * Turns a recorded conversation into JSON lines. An event line is built piece by piece in the
 * caller's buffer: the common fields, those of its kind, then the line end. The header goes
 * through the JSON library, which escapes its program string.
 */
#include "recording/conversation_format.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "common/json_line.h"

namespace tbr {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

// The reader maps these names back in KindNamed, so both tables must change together. It refuses
// the "?" of an unlisted value.
const char* ConversationEventName(ConversationEventKind kind) {
  switch (kind) {
    case ConversationEventKind::kOpen:
      return "open";
    case ConversationEventKind::kOut:
      return "out";
    case ConversationEventKind::kWriteFail:
      return "write-failed";
    case ConversationEventKind::kIn:
      return "in";
    case ConversationEventKind::kGone:
      return "gone";
    case ConversationEventKind::kReadError:
      return "read-error";
    case ConversationEventKind::kClose:
      return "close";
    case ConversationEventKind::kArrive:
      return "arrive";
    case ConversationEventKind::kDepart:
      return "depart";
  }
  return "?";
}

// For a failed write the reader accepts "timeout", "gone" and "error"; it refuses "ok" and
// "woken".
const char* WriteResultName(HidIoResult result) {
  switch (result) {
    case HidIoResult::kOk:
      return "ok";
    case HidIoResult::kTimeout:
      return "timeout";
    case HidIoResult::kWoken:
      return "woken";
    case HidIoResult::kGone:
      return "gone";
    case HidIoResult::kError:
      return "error";
  }
  return "error";
}

std::size_t FormatConversationEvent(const ConversationEvent& event, char* line) {
  // The fixed part is far shorter than the room left for the report bytes.
  int n = std::snprintf(
      line, kConversationLineCapacity, "{\"t\":%llu,\"conn\":%lu,\"event\":\"%s\"",
      static_cast<unsigned long long>(event.micros), static_cast<unsigned long>(event.connection),
      ConversationEventName(event.kind));
  // snprintf returns a negative value on failure, which counts here as nothing written.
  std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
  // With a capacity of 770 this is 766. The quote can bring the length to 766 at most, and the
  // brace, newline and terminator then take indexes 766 to 768.
  const std::size_t room = kConversationLineCapacity - 4;  // the closing "}\n\0"
  switch (event.kind) {
    case ConversationEventKind::kOpen:
    case ConversationEventKind::kArrive:
    case ConversationEventKind::kDepart:
      n = std::snprintf(line + length, kConversationLineCapacity - length,
                        ",\"vendorId\":%u,\"productId\":%u,\"inputLength\":%u,\"outputLength\":%u,"
                        "\"reportId\":%u",
                        event.vendorId, event.productId, event.inputReportLength,
                        event.outputReportLength, event.reportId);
      length += n > 0 ? static_cast<std::size_t>(n) : 0;
      break;
    case ConversationEventKind::kWriteFail:
      n = std::snprintf(line + length, kConversationLineCapacity - length, ",\"result\":\"%s\"",
                        WriteResultName(event.result));
      length += n > 0 ? static_cast<std::size_t>(n) : 0;
      break;
    case ConversationEventKind::kIn:
    case ConversationEventKind::kOut: {
      static constexpr char kData[] = ",\"data\":\"";
      for (const char* c = kData; *c != '\0' && length < room; ++c)
        line[length++] = *c;
      // Limits a length beyond the record's array, so the loop does not read past `bytes`.
      const std::size_t bytes =
          event.length < kMaxConversationReport ? event.length : kMaxConversationReport;
      // Each byte gives two digits, high half first: 0xA7 becomes "a7". The strict bound keeps one
      // place free for the closing quote.
      for (std::size_t i = 0; i < bytes && length + 2 < room; ++i) {
        line[length++] = kHexDigits[event.bytes[i] >> 4];
        line[length++] = kHexDigits[event.bytes[i] & 0xF];
      }
      if (length < room)
        line[length++] = '"';
      break;
    }
    // The other kinds (gone, read-error, close) carry just the common fields.
    default:
      break;
  }
  line[length++] = '}';
  line[length++] = '\n';
  // The terminator is not part of the returned length.
  line[length] = '\0';
  return length;
}

std::string FormatConversationHeader(const ConversationHeader& header) {
  // The ordered type keeps the fields in the order given here, with the format name first.
  nlohmann::ordered_json line = {{"format", kConversationFormatName},
                                 {"version", header.version},
                                 {"program", header.program},
                                 {"vendorId", header.vendorId},
                                 {"productIdNormal", header.productIdNormal},
                                 {"productIdUpdate", header.productIdUpdate},
                                 {"inputReportLength", header.inputReportLength},
                                 {"outputReportLength", header.outputReportLength}};
  // The reader refuses a header that has "kept", whatever its value, as such a recording lacks its
  // start.
  if (header.partial) {
    line["kept"] = "newest";
    line["dropped"] = header.dropped;
  }
  return DumpJsonLine(line, JsonSpacing::kCompact) + "\n";
}

}  // namespace tbr

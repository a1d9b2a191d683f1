/*
 * Loads a recording into a header, a list of events and one shared vector of report bytes, and
 * stops at the first line it cannot accept. The text is split into lines, and each line becomes a
 * flat map of fields. The first map is checked as the header; the rest go to the event reader,
 * which tests them against what it knows of their connection. Error text grows outwards: the
 * innermost check gives the reason, and the callers put the line and then the file path before it.
 */
#include "recording/conversation_reader.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <system_error>

#include "common/file_io.h"
#include "common/hex_digit.h"

namespace tbr {

namespace {

// One value of a line: the format uses strings and non-negative integers only.
struct Value {
  // Tells which of the two members below holds the value.
  bool isString = false;
  std::string text;
  std::uint64_t number = 0;
};

using Fields = std::map<std::string, Value, std::less<>>;

// Takes one flat JSON object from the library's event parser. Everything beyond strings
// and non-negative integers (nesting, fractions, literals) is refused, as the recorder
// never writes it, and so is a key given twice.
class FlatObjectHandler {
 public:
  using Json = nlohmann::json;

  // Keeps a view and two references, so all three must outlive the parse. A callback that returns
  // false stops the parser.
  FlatObjectHandler(std::string_view line, Fields& fields, std::string& why)
      : line_(line), fields_(fields), why_(why) {}

  bool start_object(std::size_t) {
    // Depth is 0 outside the object and 1 inside; a second start would be a nested object.
    if (depth_ > 0)
      return NotAFlatValue();
    depth_ = 1;
    return true;
  }
  bool end_object() {
    depth_ = 0;
    // Lets parse_error tell text after a complete object from an error within or before it.
    ended_ = true;
    return true;
  }
  bool key(std::string& name) {
    if (fields_.count(name) != 0)
      return Refuse("\"" + name + "\" given twice");
    // Held until the value arrives, because Take adds name and value together.
    key_ = std::move(name);
    return true;
  }
  bool string(std::string& text) {
    // At depth 0 the line is a bare value, such as "abc" without an object around it.
    if (depth_ == 0)
      return NotAnObject();
    Value value;
    value.isString = true;
    value.text = std::move(text);
    return Take(std::move(value));
  }
  bool number_unsigned(std::uint64_t number) {
    if (depth_ == 0)
      return NotAnObject();
    Value value;
    value.number = number;
    return Take(std::move(value));
  }
  // Beyond 64 bits the library gives a floating-point number, with its text.
  bool number_float(double, const std::string& text) {
    if (depth_ == 0)
      return NotAnObject();
    // A negative integer too large for 64 bits also arrives here and gets the same message as
    // other negative ones.
    if (text.starts_with('-'))
      return NotAFlatValue();
    // 18446744073709551616 has neither point nor exponent, so it is too large; 1.5 and also 1e3
    // are refused as not whole.
    return Refuse(text.find_first_of(".eE") != std::string::npos
                      ? "a number that is not a whole one"
                      : "a number too large");
  }
  bool number_integer(std::int64_t) { return NotAFlatValue(); }  // only negative ones come here
  bool boolean(bool) { return NotAFlatValue(); }
  bool null() { return NotAFlatValue(); }
  bool start_array(std::size_t) { return NotAFlatValue(); }
  bool end_array() { return NotAFlatValue(); }
  bool binary(Json::binary_t&) { return NotAFlatValue(); }

  bool parse_error(std::size_t position, const std::string&, const Json::exception& error) {
    // The order matters: after the closing brace the depth is 0 again, so trailing text would
    // otherwise be reported as no object.
    if (ended_)
      return Refuse("text after the object");
    if (depth_ == 0)
      return NotAnObject();
    // For the five characters {"t": the position is 6, past the end, so the line is cut short.
    if (position > line_.size())  // the library counts the end of the input as a character
      return Refuse("cut short");
    // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error ..."
    const std::string text = error.what();
    const std::size_t column = text.find("column ");
    // Drops the library's own line number, which counts within this single line; the caller adds
    // the real one.
    return Refuse(column == std::string::npos ? text : text.substr(column));
  }

 private:
  bool Take(Value value) {
    fields_.emplace(std::move(key_), std::move(value));
    return true;
  }
  bool NotAnObject() { return Refuse("not a JSON object"); }
  bool NotAFlatValue() {
    return depth_ == 0 ? NotAnObject()
                       : Refuse("a value that is neither a string nor a non-negative integer");
  }
  bool Refuse(std::string why) {
    // Returning false right after setting the reason lets callbacks refuse in one statement.
    why_ = std::move(why);
    return false;
  }

  std::string_view line_;
  Fields& fields_;
  std::string& why_;
  std::string key_;
  int depth_ = 0;
  bool ended_ = false;
};

// The recorder escapes only control characters; a \u escape of anything else (which the
// library would decode like the character itself) is refused. Called on a line that
// parsed, where every backslash begins an escape.
bool OnlyAsciiEscapes(std::string_view line, std::string& why) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] != '\\')
      continue;
    ++i;  // the escaped character: a backslash here is not the start of another escape
    if (line[i] != 'u' || i + 4 >= line.size())
      continue;
    unsigned code = 0;
    for (std::size_t digit = 1; digit <= 4; ++digit)
      code = code << 4 | static_cast<unsigned>(HexDigitValue(line[i + digit]));
    if (code >= 0x80) {
      why = "a \\u escape beyond ASCII";
      return false;
    }
  }
  return true;
}

// One line's fields, or nothing with `why` set.
std::optional<Fields> ParseLine(std::string_view line, std::string& why) {
  // The library would skip a byte order mark and end the text at a NUL byte; neither is
  // part of a line the recorder writes.
  if (line.starts_with("\xEF\xBB\xBF")) {
    why = "not a JSON object";
    return std::nullopt;
  }
  if (line.find('\0') != std::string_view::npos) {
    why = "a NUL byte";
    return std::nullopt;
  }
  Fields fields;
  FlatObjectHandler handler(line, fields, why);
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &handler);
  } catch (const nlohmann::json::exception& error) {
    why = error.what();  // not expected: the handler takes every error
  }
  // The escape check must come second, since it relies on well-formed escapes.
  if (!parsed || !OnlyAsciiEscapes(line, why))
    return std::nullopt;
  return fields;
}

// Field access with the reason when a field is missing or of the wrong kind.
class FieldReader {
 public:
  FieldReader(const Fields& fields, std::string& why) : fields_(fields), why_(why) {}

  // `max` is inclusive. Callers pass the limit of their target type or buffer, so their later
  // narrowing casts lose nothing.
  std::optional<std::uint64_t> Number(std::string_view name, std::uint64_t max) {
    const auto found = fields_.find(name);
    if (found == fields_.end() || found->second.isString) {
      why_ = "\"" + std::string(name) + "\" missing or not a number";
      return std::nullopt;
    }
    if (found->second.number > max) {
      why_ = "\"" + std::string(name) + "\" above " + std::to_string(max);
      return std::nullopt;
    }
    return found->second.number;
  }

  // The result points into the field map and is valid as long as that map is.
  const std::string* Text(std::string_view name) {
    const auto found = fields_.find(name);
    if (found == fields_.end() || !found->second.isString) {
      why_ = "\"" + std::string(name) + "\" missing or not a string";
      return nullptr;
    }
    return &found->second.text;
  }

  bool Has(std::string_view name) const { return fields_.count(name) != 0; }

 private:
  const Fields& fields_;
  std::string& why_;
};

// Format and version are tested first, so a foreign file is reported as such and not as one with a
// missing field. `header` is filled after the last check and stays unchanged on failure.
bool ParseHeader(const Fields& fields, ConversationHeader& header, std::string& why) {
  FieldReader read(fields, why);
  const std::string* format = read.Text("format");
  if (!format)
    return false;
  if (*format != kConversationFormatName) {
    why = "not a recording of a TBR-5400KD conversation (format \"" + *format + "\")";
    return false;
  }
  // The limit of 2^30 keeps the later cast to int in range.
  const auto version = read.Number("version", 1u << 30);
  if (!version)
    return false;
  if (*version != kConversationFormatVersion) {
    why = "format version " + std::to_string(*version) + " is not supported (this program reads " +
          std::to_string(kConversationFormatVersion) + ")";
    return false;
  }
  const std::string* program = read.Text("program");
  // Each lookup runs only if the one before succeeded, so a later one cannot overwrite the reason.
  // A missing "productIdNormal" leaves the three after it empty too, and testing `out` therefore
  // covers all five numbers.
  const auto vendor = read.Number("vendorId", 0xFFFF);
  const auto normal = vendor ? read.Number("productIdNormal", 0xFFFF) : std::nullopt;
  const auto update = normal ? read.Number("productIdUpdate", 0xFFFF) : std::nullopt;
  const auto in = update ? read.Number("inputReportLength", kMaxConversationReport) : std::nullopt;
  const auto out = in ? read.Number("outputReportLength", kMaxConversationReport) : std::nullopt;
  if (!program || !out)
    return false;
  if (read.Has("kept")) {
    why =
        "it holds only the newest events of a conversation, which cannot be replayed from "
        "its start";
    return false;
  }
  header.version = static_cast<int>(*version);
  header.program = *program;
  header.vendorId = static_cast<std::uint16_t>(*vendor);
  header.productIdNormal = static_cast<std::uint16_t>(*normal);
  header.productIdUpdate = static_cast<std::uint16_t>(*update);
  header.inputReportLength = static_cast<int>(*in);
  header.outputReportLength = static_cast<int>(*out);
  return true;
}

std::optional<ConversationEventKind> KindNamed(const std::string& name) {
  // The counterpart of ConversationEventName: a kind added there needs its name here, or its lines
  // are refused as unknown.
  static const std::map<std::string, ConversationEventKind, std::less<>> kKinds = {
      {"open", ConversationEventKind::kOpen},
      {"out", ConversationEventKind::kOut},
      {"write-failed", ConversationEventKind::kWriteFail},
      {"in", ConversationEventKind::kIn},
      {"gone", ConversationEventKind::kGone},
      {"read-error", ConversationEventKind::kReadError},
      {"close", ConversationEventKind::kClose},
      {"arrive", ConversationEventKind::kArrive},
      {"depart", ConversationEventKind::kDepart},
  };
  const auto found = kKinds.find(name);
  if (found == kKinds.end())
    return std::nullopt;
  return found->second;
}

// What the reader knows of each connection while it reads.
struct ConnectionState {
  // Set by the "open" event; its lengths fix the size of each later report.
  HidInterfaceInfo interface;
  bool closed = false;
  // An index and not a pointer, because the event vector may move its elements as it grows.
  std::size_t lastOut = SIZE_MAX;  // index of its newest "out" still without a result
};

// Appends to the conversation it was given and keeps the state of each connection between lines. A
// refused line may leave report bytes already appended, so after a failure the conversation must
// be discarded, as ParseConversation does.
class EventReader {
 public:
  explicit EventReader(RecordedConversation& conversation) : conversation_(conversation) {}

  bool Read(const Fields& fields, std::size_t number, std::string& why) {
    FieldReader read(fields, why);
    const auto micros = read.Number("t", UINT64_MAX);
    const auto connection = micros ? read.Number("conn", UINT32_MAX) : std::nullopt;
    const std::string* name = connection ? read.Text("event") : nullptr;
    if (!name)
      return false;
    const auto kind = KindNamed(*name);
    if (!kind) {
      why = "unknown event \"" + *name + "\"";
      return false;
    }
    const bool presence =
        *kind == ConversationEventKind::kArrive || *kind == ConversationEventKind::kDepart;
    // Checks both directions: an arrival or departure must have connection 0, and other events
    // must not.
    if (presence != (*connection == 0)) {
      why = presence ? "\"" + *name + "\" belongs to no connection (\"conn\" 0)"
                     : "\"conn\" 0 (connections count from 1)";
      return false;
    }
    RecordedConversation::Event event;
    event.number = number;
    event.micros = *micros;
    event.connection = static_cast<std::uint32_t>(*connection);
    event.kind = *kind;

    // Presence events neither need nor change the state of a connection, so they skip the checks
    // below.
    if (presence) {
      if (!ReadInterface(read, event))
        return false;
      conversation_.events.push_back(event);
      return true;
    }
    if (*kind == ConversationEventKind::kOpen)
      return ReadOpen(read, event, why);
    const auto state = connections_.find(event.connection);
    if (state == connections_.end()) {
      why = "connection " + std::to_string(event.connection) + " was never opened";
      return false;
    }
    // "close" is what ends a connection here. "gone" and "read-error" do not, so a "close" may
    // still follow them.
    if (state->second.closed) {
      why = "connection " + std::to_string(event.connection) + " was closed before";
      return false;
    }
    switch (*kind) {
      case ConversationEventKind::kOut:
      case ConversationEventKind::kIn:
        if (!ReadReport(read, state->second, event, why))
          return false;
        // The event is appended after the switch, so the current size is the index it will get.
        if (*kind == ConversationEventKind::kOut)
          state->second.lastOut = conversation_.events.size();
        break;
      case ConversationEventKind::kWriteFail:
        // Returns without appending: the failure is stored in the earlier output event, so there
        // can be fewer events than event lines.
        return ReadWriteFailure(read, state->second, why);
      case ConversationEventKind::kClose:
        state->second.closed = true;
        break;
      default:
        break;
    }
    conversation_.events.push_back(event);
    return true;
  }

 private:
  // The interface of an "open", "arrive" or "depart".
  static bool ReadInterface(FieldReader& read, RecordedConversation::Event& event) {
    // Chained as in the header, so testing the last value covers all five.
    const auto vendor = read.Number("vendorId", 0xFFFF);
    const auto product = vendor ? read.Number("productId", 0xFFFF) : std::nullopt;
    const auto in = product ? read.Number("inputLength", kMaxConversationReport) : std::nullopt;
    const auto out = in ? read.Number("outputLength", kMaxConversationReport) : std::nullopt;
    const auto id = out ? read.Number("reportId", 0xFF) : std::nullopt;
    if (!id)
      return false;
    event.interface.vendorId = static_cast<std::uint16_t>(*vendor);
    event.interface.productId = static_cast<std::uint16_t>(*product);
    event.interface.inputReportByteLength = static_cast<int>(*in);
    event.interface.outputReportByteLength = static_cast<int>(*out);
    event.interface.outputReportId = static_cast<std::uint8_t>(*id);
    // One stable path per device, as a platform gives one node per device.
    event.interface.path = "replay:" + std::to_string(*vendor) + ":" + std::to_string(*product);
    return true;
  }

  bool ReadOpen(FieldReader& read, RecordedConversation::Event& event, std::string& why) {
    if (!ReadInterface(read, event))
      return false;
    // Closed connections stay in the map, so a number cannot be opened again after its "close".
    if (connections_.count(event.connection) != 0) {
      why = "connection " + std::to_string(event.connection) + " opened twice";
      return false;
    }
    // Creates the connection's state, open and with no output report yet.
    connections_[event.connection].interface = event.interface;
    conversation_.events.push_back(event);
    return true;
  }

  bool ReadReport(FieldReader& read, const ConnectionState& state,
                  RecordedConversation::Event& event, std::string& why) {
    const std::string* hex = read.Text("data");
    if (!hex)
      return false;
    const bool out = event.kind == ConversationEventKind::kOut;
    const auto expected = static_cast<std::size_t>(out ? state.interface.outputReportByteLength
                                                       : state.interface.inputReportByteLength);
    // A 65-byte report needs exactly 130 digits. An odd count cannot pass, which keeps the access
    // at i + 1 below in range.
    if (hex->size() != 2 * expected) {
      why = std::string(out ? "output" : "input") + " report of " +
            std::to_string(hex->size() / 2) + " bytes where the connection has " +
            std::to_string(expected);
      return false;
    }
    // Taken before the bytes are appended. Reports lie one after another in the shared vector: two
    // first reports of 65 bytes start at 0 and 65.
    event.dataOffset = conversation_.data.size();
    event.length = expected;
    for (std::size_t i = 0; i < hex->size(); i += 2) {
      const int high = HexDigitValue((*hex)[i]);
      const int low = HexDigitValue((*hex)[i + 1]);
      // HexDigitValue gives a negative value for a character that is no hex digit. This must be
      // tested before the shift below, where "a7" becomes 10 << 4 | 7 = 167.
      if (high < 0 || low < 0) {
        why = "\"data\" is not hex";
        return false;
      }
      conversation_.data.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
  }

  bool ReadWriteFailure(FieldReader& read, ConnectionState& state, std::string& why) {
    const std::string* result = read.Text("result");
    if (!result)
      return false;
    HidIoResult value;
    if (*result == "timeout")
      value = HidIoResult::kTimeout;
    else if (*result == "gone")
      value = HidIoResult::kGone;
    else if (*result == "error")
      value = HidIoResult::kError;
    else {
      why = "unknown write result \"" + *result + "\"";
      return false;
    }
    // A failure belongs to the newest output report of its own connection, even if events of other
    // connections lie between.
    if (state.lastOut == SIZE_MAX) {
      why = "a failed write without an output report before it";
      return false;
    }
    conversation_.events[state.lastOut].result = value;
    // Each output report takes one result; a second "write-failed" without a new "out" is refused.
    state.lastOut = SIZE_MAX;
    return true;
  }

  RecordedConversation& conversation_;
  std::map<std::uint32_t, ConnectionState> connections_;
};

}  // namespace

std::optional<RecordedConversation> ParseConversation(std::string_view text, std::string& error) {
  RecordedConversation conversation;
  EventReader events(conversation);
  std::size_t lineNumber = 0;
  std::size_t eventLines = 0;
  // A last line without a newline counts, and a newline at the very end adds no line. An empty
  // line in between reaches the parser and is refused.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) +
                              (lineNumber > 1 ? " (event " + std::to_string(lineNumber - 1) + ")"
                                              : std::string(" (header)"));
    // Tested before parsing, so an overlong line costs no parsing work.
    if (line.size() > kMaxConversationLineBytes) {
      error = where + ": longer than " + std::to_string(kMaxConversationLineBytes) + " bytes";
      return std::nullopt;
    }
    std::string why;
    const std::optional<Fields> fields = ParseLine(line, why);
    if (!fields) {
      error = where + ": " + why;
      return std::nullopt;
    }
    if (lineNumber == 1) {
      if (!ParseHeader(*fields, conversation.header, why)) {
        error = where + ": " + why;
        return std::nullopt;
      }
      continue;
    }
    // Counts lines and not stored events, so "write-failed" lines use up the limit too.
    if (++eventLines > kMaxConversationEvents) {
      error = "more than " + std::to_string(kMaxConversationEvents) + " events";
      return std::nullopt;
    }
    if (!events.Read(*fields, lineNumber - 1, why)) {
      error = where + ": " + why;
      return std::nullopt;
    }
  }
  // A header without events passes and gives a conversation with an empty event list.
  if (lineNumber == 0) {
    error = "empty: no header line";
    return std::nullopt;
  }
  return conversation;
}

std::optional<RecordedConversation> ReadConversationFile(const std::string& path,
                                                         std::string& error) {
  std::error_code failure;
  // The char8_t string makes the library read the path as UTF-8 on every platform, whatever the
  // local narrow encoding.
  const std::filesystem::path name(std::u8string(path.begin(), path.end()));
  const auto size = std::filesystem::file_size(name, failure);
  // A failed size query is not reported here: the read below then runs and gives its own reason.
  // It gets the same limit, as the file can grow in between.
  if (!failure && size > kMaxConversationFileBytes) {
    error = path + ": larger than a recording may be (" + std::to_string(size) +
            " bytes, at most " + std::to_string(kMaxConversationFileBytes) + ")";
    return std::nullopt;
  }
  std::string why;
  const auto bytes = ReadWholeFile(path, why, kMaxConversationFileBytes);
  if (!bytes) {
    error = path + ": " + why;
    return std::nullopt;
  }
  // The view borrows `bytes`, which must stay alive until parsing is done.
  auto conversation = ParseConversation(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), why);
  if (!conversation) {
    error = path + ": " + why;
    return std::nullopt;
  }
  return conversation;
}

}  // namespace tbr

/*
 * Turns a JSON value into one line of text by walking it recursively. Append writes the
 * punctuation of objects and arrays itself, which is where the two spacings differ, and sends keys
 * and strings through AppendString; other values use the library's own dump. Each step adds to the
 * one string that DumpJsonLine creates.
 */
#include "common/json_line.h"

#include <nlohmann/json.hpp>

namespace tbr {
namespace {

using Json = nlohmann::ordered_json;

// A string as the library escapes it (with invalid UTF-8 replaced), then with the
// library's short escapes (\n, \t, ...) and DEL written as \u00XX, the form these lines
// have always had.
void AppendString(std::string& out, const Json& text) {
  // The dumped text includes its surrounding quotation marks, so none are added here.
  const std::string escaped = text.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\x7F') {
      out += "\\u007f";
      continue;
    }
    if (c != '\\' || i + 1 == escaped.size()) {
      out += c;
      continue;
    }
    // Taking both characters of an escape together keeps an escaped backslash followed by the
    // letter n from being read as a newline escape.
    const char next = escaped[++i];
    switch (next) {
      case 'b':
        out += "\\u0008";
        break;
      case 't':
        out += "\\u0009";
        break;
      case 'n':
        out += "\\u000a";
        break;
      case 'f':
        out += "\\u000c";
        break;
      case 'r':
        out += "\\u000d";
        break;
      default:  // \" \\ \u00XX
        out += c;
        out += next;
        break;
    }
  }
}

void Append(std::string& out, const Json& value, JsonSpacing spacing) {
  const char* const between = spacing == JsonSpacing::kSpaced ? ", " : ",";
  const char* const afterKey = spacing == JsonSpacing::kSpaced ? ": " : ":";
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto member = value.begin(); member != value.end(); ++member) {
        out += first ? "" : between;
        first = false;
        // Wrapped as a JSON string so that keys get the same escaping as values.
        AppendString(out, Json(member.key()));
        out += afterKey;
        Append(out, member.value(), spacing);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        out += first ? "" : between;
        first = false;
        Append(out, element, spacing);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      AppendString(out, value);
      break;
    default:  // numbers, true, false, null
      out += value.dump();
      break;
  }
}

}  // namespace

std::string DumpJsonLine(const Json& value, JsonSpacing spacing) {
  std::string out;
  Append(out, value, spacing);
  return out;
}

}  // namespace tbr

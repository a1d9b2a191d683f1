#pragma once

#include <string>
#include <string_view>

#include "common/utf8.h"

namespace tbr {

// A JSON string literal of UTF-8 text, with quotation marks, backslashes and control
// characters escaped. Bytes of another encoding must be converted first (Latin1ToUtf8).
inline std::string JsonString(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// The same for wide text.
inline std::string JsonString(std::wstring_view text) {
  return JsonString(ToUtf8(text));
}

}  // namespace tbr

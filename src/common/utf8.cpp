/*
 * Encodes text as UTF-8. Every conversion ends in AppendUtf8, which alone decides what is
 * replaced; the UTF-16 path first joins surrogate pairs into one code point, while the others hand
 * over each unit as it stands.
 */
#include "common/utf8.h"

namespace tbr {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// UTF-16 code units (any unit type of 16 or more bits holding them) as UTF-8.
template <typename Unit>
std::string Utf16ToUtf8(std::basic_string_view<Unit> text) {
  std::string out;
  // A starting size only: text beyond ASCII needs more bytes and the string grows.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<char32_t>(text[i]);
    if (IsHighSurrogate(unit) && i + 1 < text.size() &&
        IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
      const auto low = static_cast<char32_t>(text[++i]);
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half was
      // consumed by ++i above, so it is not encoded again.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      AppendUtf8(out, unit);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
    c = kReplacement;
  }
  // The lead byte shows the sequence length and each following byte carries six bits: U+00E9
  // becomes C3 A9, U+20AC becomes E2 82 AC.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ToUtf8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    AppendUtf8(out, c);
  }
  return out;
}

std::string ToUtf8(std::wstring_view text) {
  if constexpr (sizeof(wchar_t) == 2) {
    return Utf16ToUtf8(text);
  } else {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
      // Where wchar_t is signed, a negative value turns into one above 0x10FFFF and so into
      // U+FFFD.
      AppendUtf8(out, static_cast<char32_t>(c));
    }
    return out;
  }
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    // Without the cast to unsigned char, a signed char E9 would widen to FFFFFFE9 and be replaced
    // instead of becoming U+00E9.
    AppendUtf8(out, static_cast<unsigned char>(byte));
  }
  return out;
}

}  // namespace tbr

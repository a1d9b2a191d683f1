#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tbr {

// The program's one UTF-8 encoder. A code point that UTF-8 cannot carry (a surrogate, or
// above U+10FFFF) becomes U+FFFD, so the output is always valid UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// Wide text as UTF-8. Where wchar_t has 16 bits (Windows) the text is UTF-16 and a
// surrogate pair is one character; elsewhere each wchar_t is one code point. A surrogate
// that is not part of a pair becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);
std::string ToUtf8(std::u16string_view text);
std::string ToUtf8(std::u32string_view text);

// Bytes of ISO-8859-1 text (each byte one code point) as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace tbr

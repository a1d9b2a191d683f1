/*
 * Measures, cuts, pads and sanitises UTF-8 text for a terminal, and formats durations. The width
 * functions share one decoder, which advances a byte offset, and a table of character widths.
 * PrintableText first checks the form of each sequence, then decodes it and judges the character
 * itself.
 */
#include "cli/text_format.h"

#include <cstdint>
#include <cstdio>

namespace tbr::cli {
namespace {

// Decodes the character at `at` and moves past it; a broken sequence counts as one byte.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 1;
  if (length == 1 || at + static_cast<std::size_t>(length) > text.size()) {
    ++at;
    return lead;
  }
  // The mask strips the length bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. Each further byte adds six bits, so E2 82 AC gives 2, then 0x82, then 0x20AC.
  std::uint32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i)
    code =
        (code << 6) | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]) & 0x3F);
  at += static_cast<std::size_t>(length);
  return code;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // Lead bytes C0 and C1 could only begin overlong forms, and F5 and above would exceed U+10FFFF,
  // so they get 0, as does a stray continuation byte.
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : (lead >> 4) == 0xE           ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || at + length > text.size())
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
      return 0;
  }
  return length;
}

bool IsPrintable(std::uint32_t c) {
  const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
  // Bidirectional and invisible formatting characters, line and paragraph separators.
  const bool format = (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
                      (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
  // SequenceLength looks only at the pattern of the bytes, so surrogates such as ED A0 80 and
  // values above U+10FFFF that begin with F4 are caught here, after decoding.
  const bool notACharacter = (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
  return !control && !format && !notACharacter;
}

int CodePointWidth(std::uint32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F))
    return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t at = 0; at < text.size();)
    width += CodePointWidth(NextCodePoint(text, at));
  return width;
}

std::string CutToWidth(std::string_view text, int columns) {
  int width = 0;
  std::size_t at = 0;
  // The offset moves only once the whole character fits. With 3 columns and two wide characters,
  // the second would reach 4, so the result takes 2 columns. Combining marks have width 0 and
  // therefore stay with the last character that fitted.
  while (at < text.size()) {
    std::size_t next = at;
    const int w = CodePointWidth(NextCodePoint(text, next));
    if (width + w > columns)
      break;
    width += w;
    at = next;
  }
  return std::string(text.substr(0, at));
}

// Counts columns rather than bytes, and returns text that is already too wide unchanged.
std::string PadToWidth(std::string_view text, int columns) {
  std::string out(text);
  for (int width = DisplayWidth(text); width < columns; ++width)
    out += ' ';
  return out;
}

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text, at);
    // Skipping a single byte lets decoding resume at the next possible lead byte, so valid text
    // after a broken sequence survives.
    if (length == 0) {
      out += '?';
      ++at;
      continue;
    }
    std::size_t next = at;
    const std::uint32_t c = NextCodePoint(text, next);
    if (IsPrintable(c))
      out.append(text.substr(at, length));
    else
      out += '?';
    at += length;
  }
  return out;
}

// Minutes are not carried into hours: 125 seconds give "2:05" and 3600 give "60:00".
std::string FormatDuration(std::chrono::seconds duration) {
  const long total = static_cast<long>(duration.count());
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace tbr::cli

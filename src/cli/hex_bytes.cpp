/*
 * Converts between text and bytes or numbers; both parsers accept a 0x or 0X prefix and answer bad
 * input with nullopt, never with a partial result.
 */
#include "cli/hex_bytes.h"

#include <charconv>

#include "common/hex_digit.h"

namespace tbr::cli {
namespace {

bool HasHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  if (HasHexPrefix(text))
    text.remove_prefix(2);
  std::vector<std::uint8_t> bytes;
  // Holds the first digit of a pair until the second comes, -1 when none is waiting: in "1B", high
  // becomes 1, then 1 << 4 | 11 gives 0x1B.
  int high = -1;
  for (const char c : text) {
    if (c == ':' || c == '-' || c == '_' || c == ' ') {
      if (high >= 0)
        return std::nullopt;  // a separator inside a byte
      continue;
    }
    const int digit = HexDigitValue(c);
    if (digit < 0)
      return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0)
    return std::nullopt;
  // Empty text or a lone "0x" ends here with an empty vector, not nullopt.
  return bytes;
}

std::string HexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t max) {
  int base = 10;
  if (HasHexPrefix(text)) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  // from_chars stops at the first character that is no digit, so the end test refuses "12x"; a
  // sign fails too, as the type is unsigned.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || value > max)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace tbr::cli

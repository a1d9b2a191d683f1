/*
 * Turns four-character version texts into integers and decides from two of them whether an update
 * is due. The digits sit above the letter byte, so comparing the integers orders numbered
 * versions.
 */
#include "workflow/version_text.h"

namespace tbr {

namespace {

bool IsDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}
bool IsUpper(std::uint32_t c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(std::uint32_t c) {
  return c >= 'a' && c <= 'z';
}
std::uint32_t Digit(wchar_t c) {
  return static_cast<std::uint32_t>(c - L'0');
}

}  // namespace

std::int32_t ParseVersionText(std::wstring_view text) {
  if (text.size() != 4)
    return 0;
  std::uint32_t value = 0;
  if (text[1] == L'.') {
    if (!IsDigit(text[0]) || !IsDigit(text[2]) || !IsDigit(text[3]))
      return 0;
    // "1.05" gives 0x01000500; the top byte is at most 9, so the signed result is never negative.
    value = (Digit(text[0]) << 24) | (Digit(text[2]) << 16) | (Digit(text[3]) << 8);
  } else {
    const auto letter = static_cast<std::uint32_t>(text[3]);
    if (!IsDigit(text[0]) || !IsDigit(text[1]) || !IsDigit(text[2]) ||
        !(IsUpper(letter) || IsLower(letter))) {
      return 0;
    }
    // "105A" gives 0x01000541.
    value = (Digit(text[0]) << 24) | (Digit(text[1]) << 16) | (Digit(text[2]) << 8) | letter;
  }
  return static_cast<std::int32_t>(value);
}

int VersionLetterClass(std::int32_t value) {
  const std::uint32_t letter = static_cast<std::uint32_t>(value) & 0xFF;
  if (IsUpper(letter))
    return 2;
  if (IsLower(letter))
    return 1;
  return 0;
}

bool NeedsUpdate(std::int32_t installed, std::int32_t package) {
  const int installedClass = VersionLetterClass(installed);
  if (installedClass != VersionLetterClass(package))
    return true;
  if (installedClass != 0)
    return installed != package;
  // Unparsable text is 0 and also lands here: as installed it is older than "1.00", as package it
  // never triggers an update.
  return installed < package;
}

}  // namespace tbr

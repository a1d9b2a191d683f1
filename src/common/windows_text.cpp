/*
 * Converts between UTF-8 and UTF-16 through the Windows API and words system error codes. Each
 * conversion calls the API twice, first for the length and then to fill a string of that size.
 * Failure and empty input both give an empty string, so a caller cannot tell them apart.
 */
#include "common/windows_text.h"

#include <windows.h>

#include <climits>

namespace tbr {

std::wstring WideFromUtf8(std::string_view text) {
  // The API takes the length as an int and treats a length of 0 as an error.
  if (text.empty() || text.size() > INT_MAX) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  // The flag makes malformed input fail instead of being replaced silently.
  const int needed =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                          needed) != needed) {
    return {};
  }
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                         nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return {};
  }
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, narrow.data(), needed,
                          nullptr, nullptr) != needed) {
    return {};
  }
  return narrow;
}

std::string WindowsErrorText(unsigned long error) {
  wchar_t buffer[512] = {};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), nullptr);
  // A failed lookup returns length 0, which leaves the view empty and leads to the numbered text
  // below.
  std::wstring_view text(buffer, length < 512 ? length : 0);
  // System messages usually end in a full stop and a line break, which would spoil a one-line
  // message.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.remove_suffix(1);
  }
  std::string line = Utf8FromWide(text);
  if (line.empty()) {
    line = "Windows error " + std::to_string(error);
  }
  return line;
}

}  // namespace tbr

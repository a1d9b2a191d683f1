#pragma once

#include <string>
#include <string_view>

namespace tbr {

// UTF-8 inside the program, UTF-16 at the Windows API. Invalid input gives an empty
// result rather than a guess.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// One line describing a Windows error code (GetLastError), as the system words it.
std::string WindowsErrorText(unsigned long error);

}  // namespace tbr

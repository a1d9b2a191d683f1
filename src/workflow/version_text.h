#pragma once

#include <cstdint>
#include <string_view>

namespace tbr {

// A comparable version: the three digits in bytes 3, 2 and 1, the letter of the "dddA"
// form (or 0 for the "d.dd" form) in byte 0; 0 for any other text.
std::int32_t ParseVersionText(std::wstring_view text);

// 2 for an upper-case letter in byte 0, 1 for a lower-case one, 0 otherwise.
int VersionLetterClass(std::int32_t value);

// True when a device at `installed` should get the package's `package` version: on any
// change of form or letter case, on any difference between letter versions, and when a
// numbered version is older.
bool NeedsUpdate(std::int32_t installed, std::int32_t package);

}  // namespace tbr

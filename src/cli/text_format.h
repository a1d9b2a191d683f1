#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tbr::cli {

// A string-table pattern with {1}, {2}... replaced by `values` (translations may put them
// in any order).
std::string FillText(std::string_view pattern, std::initializer_list<std::string> values);

// The columns a UTF-8 text takes on a terminal: East Asian wide and full-width characters
// take two, combining marks none, everything else one.
int DisplayWidth(std::string_view text);
// The longest start of `text` that takes at most `columns` (never splits a character).
std::string CutToWidth(std::string_view text, int columns);
// `text` followed by spaces up to `columns`.
std::string PadToWidth(std::string_view text, int columns);

// "m:ss".
std::string FormatDuration(std::chrono::seconds duration);

}  // namespace tbr::cli

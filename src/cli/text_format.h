#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/text_fill.h"

namespace tbr::cli {

// FillText (app/text_fill.h) fills the patterns of the texts below.
using tbr::FillText;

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

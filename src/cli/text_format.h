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

// `text` (UTF-8 from a device or a file) safe to print on a terminal: every control
// character (C0, DEL, C1), every character that reorders or hides the text around it and
// every byte of a broken UTF-8 sequence becomes one '?', so none can move the cursor,
// change colours or speak to the terminal.
std::string PrintableText(std::string_view text);

// "m:ss".
std::string FormatDuration(std::chrono::seconds duration);

}  // namespace tbr::cli

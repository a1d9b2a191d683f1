#pragma once

#include <span>

#include "commands/command_row.h"

namespace tbr {

inline constexpr int kCommandCount = 165;
inline constexpr int kLastCommandNumber = 0xA4;

// The 165 commands, one row each, in number order (row i is number i).
std::span<const CommandRow> CommandRows();

// The row of `number`, or nullptr when there is none.
const CommandRow* FindCommandRow(int number);

}  // namespace tbr

#pragma once

namespace tbr::cli {

// The descriptor of standard output on every platform.
inline constexpr int kStandardOutput = 1;

// The width in columns of the terminal behind `fd`; 0 when it is not a terminal or does
// not say.
int TerminalColumns(int fd);

}  // namespace tbr::cli

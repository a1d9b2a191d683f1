#pragma once

namespace tbr::cli {

// The width in columns of the terminal behind `fd`; 0 when it is not a terminal or does
// not say.
int TerminalColumns(int fd);

}  // namespace tbr::cli

#pragma once

#include <csignal>

namespace tbr::cli {

// What the watch catches: Ctrl+C and Ctrl+Break, both counted as SIGINT; a closing
// console window and a shutdown, counted as SIGTERM.
inline constexpr int kWatchedSignals[] = {SIGINT, SIGTERM};

}  // namespace tbr::cli

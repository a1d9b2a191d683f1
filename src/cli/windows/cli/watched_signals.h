#pragma once

#include <csignal>

namespace tbr::cli {

// What the watch catches: Ctrl+C as SIGINT and Ctrl+Break as SIGBREAK (both "SIGINT" in
// JSON, as they always were); a closing console window and a shutdown, counted as
// SIGTERM.
inline constexpr int kWatchedSignals[] = {SIGINT, SIGBREAK, SIGTERM};

}  // namespace tbr::cli

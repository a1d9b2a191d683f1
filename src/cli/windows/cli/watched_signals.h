#pragma once

#include <csignal>

namespace tbr::cli {

// What the watch catches: Ctrl+C and Ctrl+Break, both counted as SIGINT.
inline constexpr int kWatchedSignals[] = {SIGINT};

}  // namespace tbr::cli

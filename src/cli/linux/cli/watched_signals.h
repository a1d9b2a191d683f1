#pragma once

#include <csignal>

namespace tbr::cli {

// The signals the watch catches.
inline constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace tbr::cli

#pragma once

#include <string>

namespace tbr {

// The per-user folder for what the updater keeps between runs (UTF-8 path, not created
// here): $XDG_STATE_HOME/tbr5400kd (default ~/.local/state/tbr5400kd) on Linux,
// %LOCALAPPDATA%\tbr5400kd on Windows. Empty when the platform names no such place.
std::string UserStateFolder();

}  // namespace tbr

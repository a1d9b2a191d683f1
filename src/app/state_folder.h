#pragma once

#include <string>

namespace tbr {

// The per-user folder for what the updater keeps between runs (UTF-8 path, not created
// here): $XDG_STATE_HOME/tbr5400kd (default ~/.local/state/tbr5400kd) on Linux,
// %LOCALAPPDATA%\tbr5400kd on Windows. Empty when the platform names no such place.
std::string UserStateFolder();

// `name` inside `folder`, with the platform's separator.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Whether anything exists at `path` (UTF-8).
bool PathExists(const std::string& path);

}  // namespace tbr

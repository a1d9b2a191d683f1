#include <sys/stat.h>

#include <cstdlib>

#include "app/state_folder.h"

namespace tbr {

std::string UserStateFolder() {
  // Only absolute paths count, as the XDG base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') {
    return std::string(state) + "/tbr5400kd";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    return std::string(home) + "/.local/state/tbr5400kd";
  }
  return {};
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tbr

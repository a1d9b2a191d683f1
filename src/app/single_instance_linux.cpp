#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tbr {

namespace {

// A directory is safe for the marker only when it is a real directory (no link) owned by
// this user and writable by nobody else.
bool IsPrivateDirectory(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

SingleInstance::SingleInstance(std::string_view name) : name_(name) {}

SingleInstance::~SingleInstance() {
  Release();
}

std::string SingleInstance::MarkerDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') {
    const std::string dir(runtime);
    return IsPrivateDirectory(dir) ? dir : std::string();
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
  dir += "/tbr5400kd-" + std::to_string(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return {};
  }
  // Someone else may have created the path first: only our own private directory will do.
  return IsPrivateDirectory(dir) ? dir : std::string();
}

SingleInstance::Result SingleInstance::Claim() {
  if (IsHeld()) {
    return Result::kClaimed;
  }
  const std::string dir = MarkerDirectory();
  if (dir.empty()) {
    return Result::kFailed;
  }
  const std::string path = dir + "/" + name_;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Result::kFailed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? Result::kAlreadyRunning : Result::kFailed;
  }
  marker_ = fd;
  return Result::kClaimed;
}

void SingleInstance::Release() {
  if (IsHeld()) {
    close(static_cast<int>(marker_));
    marker_ = kNoMarker;
  }
}

}  // namespace tbr

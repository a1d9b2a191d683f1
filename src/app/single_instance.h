#pragma once

#include <string>
#include <string_view>

namespace tbr {

inline constexpr char kSingleInstanceName[] = "TBR-5400KD-FW-UPDATER-MUTEX";

// The per-user marker of a running updater: an exclusive lock on a file in a directory
// that only the user can create files in ($XDG_RUNTIME_DIR, or a 0700 directory of the
// user's own under the temporary directory). The kernel drops the lock when the process
// ends, however it ends.
class SingleInstance {
 public:
  enum class Result {
    kClaimed,         // this process holds the marker
    kAlreadyRunning,  // another process holds it
    kFailed,          // no safe place for the marker, or it could not be created
  };

  explicit SingleInstance(std::string_view name = kSingleInstanceName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Result Claim();
  void Release();
  bool IsHeld() const { return fd_ >= 0; }

  // The directory the marker lives in; empty when no safe one can be had.
  static std::string MarkerDirectory();

 private:
  std::string name_;
  int fd_ = -1;
};

}  // namespace tbr

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tbr {

inline constexpr char kSingleInstanceName[] = "TBR-5400KD-FW-UPDATER-MUTEX";

// The per-user marker of a running updater. Linux: an exclusive lock on a file in a
// directory that only the user can create files in ($XDG_RUNTIME_DIR, or a 0700 directory
// of the user's own under the temporary directory). Windows: the named mutex of that name
// in the user's session. The system drops the marker when the process ends, however it
// ends.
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
  bool IsHeld() const { return marker_ != kNoMarker; }

  // Where the marker lives (a directory on Linux, the mutex's namespace on Windows);
  // empty when no safe place can be had.
  static std::string MarkerDirectory();

 private:
  static constexpr std::intptr_t kNoMarker = -1;
  std::string name_;
  // The lock file's descriptor, or the mutex's handle.
  std::intptr_t marker_ = kNoMarker;
};

}  // namespace tbr

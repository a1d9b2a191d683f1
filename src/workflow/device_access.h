#pragma once

#include <cstdint>

#include "hid/hid_backend.h"

namespace tbr {

// Why a device that is there cannot be opened, as the main window explains it. This is a
// fact beside DeviceState, which stays 0 ("no device") meanwhile.
enum class DeviceAccessProblem : std::int32_t {
  kNone = 0,
  kPermissionDenied = 1,  // this user may not open it (udev rule missing or not applied)
  kBusy = 2,              // another program holds it
};

// The problem an open error stands for (kNone for every other error).
DeviceAccessProblem AccessProblemOf(HidOpenError error);

// Right after a plug-in or a mode switch udev has not yet opened the node up, so one
// refused open means little: a problem counts once this many probes in a row give it.
inline constexpr int kAccessProblemProbes = 3;

// Follows the probes' outcomes and decides which problem is shown. Not thread-safe.
class AccessProblemRun {
 public:
  // One probe's outcome (kNone: opened, or nothing there). True when the shown problem
  // changed: a problem after kAccessProblemProbes probes in a row gave it, kNone at once.
  // A different problem in between starts a new row; the one shown stays until then.
  bool Observe(DeviceAccessProblem seen);
  DeviceAccessProblem Shown() const { return shown_; }
  void Reset();

 private:
  DeviceAccessProblem candidate_ = DeviceAccessProblem::kNone;
  int run_ = 0;
  DeviceAccessProblem shown_ = DeviceAccessProblem::kNone;
};

using DeviceAccessCallback = void (*)(DeviceAccessProblem problem, void* userData);

// The watcher's access callback: posts kMsgDeviceAccess (wParam = the problem) to the
// MessageSink given as user data, if any.
void OnDeviceAccessChanged(DeviceAccessProblem problem, void* userData);

}  // namespace tbr

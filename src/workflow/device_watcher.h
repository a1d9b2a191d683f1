#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/message_sink.h"
#include "common/timing.h"
#include "hid/hid_device.h"
#include "workflow/device_access.h"
#include "workflow/thread.h"

namespace tbr {

using DeviceStateCallback = void (*)(std::int32_t newState, void* userData);
using UnitCountCallback = void (*)(int units, void* userData);

// Probes for the device every probe interval with a HidDevice of its own and keeps
// DeviceState. A change between the two modes is always reported as 0 first and the new
// mode one probe later. Beside that it tells when a device that is there cannot be
// opened (see AccessProblemRun). Create it with std::make_shared (see Thread).
class CDeviceWatcher : public Thread {
 public:
  // `backend` must outlive the watcher; nullptr uses HidDevice's default backend.
  explicit CDeviceWatcher(const Timing& timing, HidBackend* backend = nullptr);
  ~CDeviceWatcher() override;

  // Sets the callback pair; only while no thread is held.
  void SetCallback(DeviceStateCallback callback, void* userData);
  // Sets the pair called (after any DeviceState callback of the same probe) when the
  // access problem to show changes.
  void SetAccessCallback(DeviceAccessCallback callback, void* userData);
  // Sets the pair called (before any DeviceState callback of the same probe) when several
  // units are attached and whenever that count changes, down to the 0 or 1 that ends
  // it; with one unit or none it is never called.
  void SetUnitCountCallback(UnitCountCallback callback, void* userData);
  // Stops the thread, then sets DeviceState to 0 and clears the callback pairs. Once it
  // returns no callback runs or will run, even from a worker abandoned at the time-out:
  // the worker calls the callback only under the lock taken here.
  void Shutdown();
  // When DeviceState says the device is in normal mode, makes the next probe report it
  // again: for a listener that dropped the device after hearing of it.
  void ReportNormalModeAgain();

 protected:
  int Run() override;
  // Posts the quit message; clears the run flag only when that post fails.
  void RequestStop() override;

 private:
  struct ProbeResult {
    std::int32_t state;
    DeviceAccessProblem problem;  // kNone unless nothing opened
    int units;                    // units attached, in either mode
  };
  ProbeResult Probe();
  void ApplyProbe(const ProbeResult& found);

  HidBackend* const backend_;  // nullptr: HidDevice's default backend
  const Millis probeInterval_;
  const Millis stopTimeout_;
  HidDevice device_;
  std::mutex lock_;
  DeviceStateCallback callback_ = nullptr;
  void* userData_ = nullptr;
  DeviceAccessCallback accessCallback_ = nullptr;
  void* accessUserData_ = nullptr;
  UnitCountCallback unitsCallback_ = nullptr;
  void* unitsUserData_ = nullptr;
  int reportedUnits_ = 0;
  // Units are counted (one enumeration more per probe) only for a unit count callback.
  std::atomic<bool> countUnits_{false};
  AccessProblemRun access_;
  bool shutDown_ = false;
};

// Makes the watcher a main window runs; empty means an ordinary CDeviceWatcher. Tests
// give one whose thread cannot start.
using WatcherFactory =
    std::function<std::shared_ptr<CDeviceWatcher>(const Timing& timing, HidBackend* backend)>;

// Steps of the main window's start of the watcher: false (and nothing changed) when it
// already holds a thread; otherwise sets the callback pair and DeviceState -1 and starts
// the thread "CDeviceWatcher"; on failure shuts the watcher down and returns false.
bool StartDeviceWatcher(CDeviceWatcher& watcher, DeviceStateCallback callback, void* userData);

// The watcher's callback: posts kMsgDeviceState (wParam = the new state) to the
// MessageSink given as user data, if any.
void OnDeviceStateChanged(std::int32_t newState, void* userData);

// The watcher's unit count callback: posts kMsgUnitCount (wParam = the count) likewise.
void OnUnitCountChanged(int units, void* userData);

}  // namespace tbr

/*
 * Runs a worker loop that probes for the device and turns the findings into state changes and
 * callbacks. Run waits one interval at a time, Probe gathers the facts without the lock, and
 * ApplyProbe compares them under it with what was last reported. The lock also guards the callback
 * pairs and the shutdown flag, which other threads change. After Shutdown, SetCallback must come
 * before a new start, or the probes' results are dropped.
 */
#include "workflow/device_watcher.h"

#include "common/device_ids.h"
#include "workflow/attached_units.h"
#include "workflow/device_state.h"

namespace tbr {

CDeviceWatcher::CDeviceWatcher(const Timing& timing, HidBackend* backend)
    : backend_(backend),
      probeInterval_(timing.probeInterval),
      stopTimeout_(timing.threadStop),
      device_(backend) {}

CDeviceWatcher::~CDeviceWatcher() {
  Shutdown();
}

void CDeviceWatcher::SetCallback(DeviceStateCallback callback, void* userData) {
  std::lock_guard lock(lock_);
  callback_ = callback;
  userData_ = userData;
  access_.Reset();
  shutDown_ = false;
}

void CDeviceWatcher::SetUnitCountCallback(UnitCountCallback callback, void* userData) {
  std::lock_guard lock(lock_);
  unitsCallback_ = callback;
  unitsUserData_ = userData;
  countUnits_.store(callback != nullptr);
}

void CDeviceWatcher::SetAccessCallback(DeviceAccessCallback callback, void* userData) {
  std::lock_guard lock(lock_);
  accessCallback_ = callback;
  accessUserData_ = userData;
}

void CDeviceWatcher::Shutdown() {
  // Stopping comes before the lock is taken: ApplyProbe needs the same lock, so a worker in the
  // middle of a probe could not finish while it was held here.
  Stop(stopTimeout_);
  std::lock_guard lock(lock_);
  DeviceState().store(kDeviceStateAbsent);
  shutDown_ = true;
  callback_ = nullptr;
  userData_ = nullptr;
  accessCallback_ = nullptr;
  accessUserData_ = nullptr;
  unitsCallback_ = nullptr;
  unitsUserData_ = nullptr;
  countUnits_.store(false);
}

void CDeviceWatcher::ReportNormalModeAgain() {
  std::lock_guard lock(lock_);
  // From the unknown state the next probe's finding differs and is reported directly, without an
  // absent step between.
  if (!shutDown_ && DeviceState().load() == kDeviceStateNormal)
    DeviceState().store(kDeviceStateUnknown);
}

void CDeviceWatcher::RequestStop() {
  if (!HoldsThread() || !PostThreadMessage(kThreadQuitMessage, 0, 0))
    ClearRunFlag();
}

int CDeviceWatcher::Run() {
  for (;;) {
    const bool messageWaiting = WaitForMessage(probeInterval_);
    // Read before the work, so a run flag already cleared still allows this one last cycle.
    const bool lastCycle = !IsRunning();
    if (!messageWaiting) {
      ApplyProbe(Probe());
    } else {
      ThreadMessage message;
      // Waiting messages are drained instead of probing, so a cycle woken by a message makes no
      // probe.
      while (TakeMessage(&message)) {
        if (message.message == kThreadQuitMessage) {
          ClearRunFlag();
          return 0;
        }
      }
    }
    if (lastCycle)
      return 0;
  }
}

CDeviceWatcher::ProbeResult CDeviceWatcher::Probe() {
  const int units =
      countUnits_.load()
          ? static_cast<int>(
                ListAttachedUnits(backend_ != nullptr ? *backend_ : HidDevice::DefaultBackend())
                    .size())
          : 0;
  // Normal mode is tried first, and each handle is closed at once so that the watcher does not
  // hold the device between probes.
  const bool normal =
      device_.Open(kUsbVendorId, kProductIdNormal, kReportPayloadLength, kReportPayloadLength, 0);
  const DeviceAccessProblem normalProblem = AccessProblemOf(device_.LastOpenError());
  device_.Close();
  if (normal)
    return {kDeviceStateNormal, DeviceAccessProblem::kNone, units};
  const bool update =
      device_.Open(kUsbVendorId, kProductIdUpdate, kReportPayloadLength, kReportPayloadLength, 0);
  const DeviceAccessProblem updateProblem = AccessProblemOf(device_.LastOpenError());
  device_.Close();
  if (update)
    return {kDeviceStateUpdate, DeviceAccessProblem::kNone, units};
  return {kDeviceStateAbsent,
          normalProblem != DeviceAccessProblem::kNone ? normalProblem : updateProblem, units};
}

void CDeviceWatcher::ApplyProbe(const ProbeResult& found) {
  // Callbacks run with this non-recursive lock held, so they must not call the watcher's setters,
  // Shutdown or ReportNormalModeAgain.
  std::lock_guard lock(lock_);
  // A worker abandoned by Shutdown leaves DeviceState alone.
  if (shutDown_)
    return;
  // Starting from 0, the counts 1, 2, 3, 1, 1 report 2, 3 and 1: a single unit matters only after
  // several were reported.
  if ((found.units > 1 || reportedUnits_ > 1) && found.units != reportedUnits_) {
    reportedUnits_ = found.units;
    if (unitsCallback_ != nullptr)
      unitsCallback_(found.units, unitsUserData_);
  }
  const std::int32_t old = DeviceState().load();
  if (found.state != old) {
    // Going from 1 to 2 stores 0 now, and the next probe that finds 2 stores it.
    const std::int32_t next =
        (old == kDeviceStateNormal || old == kDeviceStateUpdate) ? kDeviceStateAbsent : found.state;
    DeviceState().store(next);
    if (callback_ != nullptr)
      callback_(next, userData_);
  }
  // Observe stands first in the condition so that it sees each applied probe even without a
  // callback.
  if (access_.Observe(found.problem) && accessCallback_ != nullptr)
    accessCallback_(access_.Shown(), accessUserData_);
}

bool StartDeviceWatcher(CDeviceWatcher& watcher, DeviceStateCallback callback, void* userData) {
  if (watcher.HoldsThread())
    return false;
  watcher.SetCallback(callback, userData);
  // Set before the thread starts, so that the first probe's state differs and is reported.
  DeviceState().store(kDeviceStateUnknown);
  if (watcher.Start("CDeviceWatcher", 0))
    return true;
  watcher.Shutdown();
  return false;
}

void OnUnitCountChanged(int units, void* userData) {
  if (userData == nullptr)
    return;
  static_cast<MessageSink*>(userData)->Post(kMsgUnitCount, units, 0);
}

void OnDeviceStateChanged(std::int32_t newState, void* userData) {
  if (userData == nullptr)
    return;
  static_cast<MessageSink*>(userData)->Post(kMsgDeviceState, newState, 0);
}

}  // namespace tbr

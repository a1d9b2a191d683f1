#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/message_sink.h"
#include "common/timing.h"
#include "workflow/device_access.h"
#include "workflow/device_watcher.h"
#include "workflow/update_detail.h"
#include "workflow/update_phase.h"
#include "workflow/updater_view.h"

namespace tbr {

class Package;
class SystemGuard;
class UpdateHistory;

// Everything the main window does with the device and the package, without any UI: it
// owns the channel, the six component slots, the watcher and the updater, keeps the
// DialogState and tells its UpdaterView what to show. The Qt main dialog and the
// command-line tool are thin views over it.
//
// Threads: every operation runs on the view's UI thread. The watcher, the updater and
// the version reader post kMsgDeviceState, kMsgUpdateFinished, kMsgUpdateProgress and
// kMsgInstalledVersions to `sink` from their own threads; the view moves each to its UI
// thread and hands it to HandleMessage (kMsgUpdateProgress is the view's own: it moves
// its progress bar).
// What the running update does now (read from the update thread's atomics).
struct UpdateActivity {
  UpdatePhase phase = UpdatePhase::kIdle;
  int countdownStepsDone = 0;  // of 20
  std::uint32_t index = 0;     // the entry being written
  std::uint32_t total = 0;     // entries in the request
  std::uint32_t started = 0;   // entries begun so far
  int entryProgress = 0;       // the transfer's last value for that entry, 0 to 100
};

class UpdaterController {
 public:
  // `view` and `sink` must outlive the controller; `backend` too (nullptr: HidDevice's
  // default backend). Durations come from `timing`; `makeWatcher` makes the watcher
  // (empty: an ordinary one).
  UpdaterController(UpdaterView& view, MessageSink& sink,
                    const Timing& timing = Timing::Production(), HidBackend* backend = nullptr,
                    const WatcherFactory& makeWatcher = {});
  // Stops the watcher and the updater and closes the channel. Nothing is posted to the
  // sink afterwards.
  ~UpdaterController();
  UpdaterController(const UpdaterController&) = delete;
  UpdaterController& operator=(const UpdaterController&) = delete;

  // Keeps a start and a result line for every update attempt in `history` (nullptr:
  // none kept). Set before CompleteStartUp: the package's identity is taken as it loads.
  // `simulated`: the device is the in-process simulation (the history says so).
  void SetHistory(std::shared_ptr<UpdateHistory> history, bool simulated = false);
  // Holds sleep and shutdown off from the update's start until its end is handled, and
  // tells whether the power suffices to start. `guard` must outlive the controller;
  // without one the platform's own is used.
  void SetSystemGuard(SystemGuard& guard);
  // Whether Start refuses on a nearly empty battery (on by default).
  void SetPowerCheck(bool check);
  // Whether a device's installed versions are read on a worker thread (a window, which
  // must not freeze while a device is slow to answer) or at once on the caller's thread
  // (off by default: the command-line tool reads them before it goes on). In the
  // background, the status and Start follow the device once kMsgInstalledVersions has
  // brought them, and Start refuses until then.
  void SetBackgroundVersionReads(bool background);

  // --- start-up and closing --------------------------------------------------------
  // The window is being initialised: state Starting, texts empty.
  void BeginStartUp();
  // The license was not accepted: state Closing, quit 2.
  void LicenseDeclined();
  // Loads the package, shows its version and starts the watcher: state Ready. On failure
  // shows 5002 (package) or 5001 (watcher), state Closing, quit 3; false. A package read
  // from the file `fileName` (the user's choice, given instead of the built-in one) must
  // be whole as LoadPackage requires; its 5002 names the file and the reason.
  bool CompleteStartUp(std::shared_ptr<const Package> package, const std::string& fileName = {});
  // The package file the user named cannot even be read: 5002 naming the file and the
  // problem, state Closing, quit 3. Nothing takes its place.
  void RefusePackageFile(const std::string& fileName, const std::string& problem);
  // A package dropped on the window. Refused (5002, the loaded package kept; with
  // `fileName` and the reason as details when a name is given) when it cannot be split,
  // any image in it fails validation or its images do not cover the whole file (cut
  // inside an image, trailing bytes, a seventh image); refused without a message while
  // an update runs or the window closes. True when it replaced the package.
  bool LoadPackage(std::shared_ptr<const Package> package, const std::string& fileName = {});
  // The Cancel/Close button, or an accepted cancel command: state Closing, quit 2. While
  // the versions wait to be verified, the history records the update as not verified.
  void OnCancelButton();
  // The window's close command: ignored while updating, else as OnCancelButton.
  void OnCloseCommand();
  // The window goes away: state Closing, progress hidden, watcher shut down, channel
  // closed.
  void OnWindowDestroyed();

  // --- messages from the worker threads, on the UI thread ----------------------------
  // kMsgDeviceState, kMsgDeviceAccess, kMsgUnitCount, kMsgUpdateFinished and
  // kMsgInstalledVersions are handled (true); kMsgLinkNotification is accepted and ignored
  // (true); anything else is not the controller's (false).
  bool HandleMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam);
  void OnDeviceStateMessage(std::int32_t newState);
  // The background reading for connection `generation` is done: its versions are shown,
  // and the status and Start follow the device. A reading for a connection that has gone
  // since (the device left, or came again) is dropped.
  void OnInstalledVersionsMessage(std::uintptr_t generation);
  // The watcher's access problem changed: while the window follows the device and shows
  // no device, its text (4100, 4101) stands in place of 4001, and 4001 comes back when
  // the problem is gone with the device still absent.
  void OnDeviceAccessMessage(DeviceAccessProblem problem);
  // The watcher's count of attached units: while more than one is attached and the window
  // follows the device, the status is 4180 and Start stays off; once one or none remains
  // the status follows the device again.
  void OnUnitCountMessage(int units);
  // A failed update shows its outcome at once. A written one (ResultCode 0) is verified
  // first: state Verifying, status 4150, until the device is back in normal mode (within
  // the update-mode wait) and every written component reads back the package's version
  // value; only then the outcome shows (4006 with the reason when it does not agree or the
  // device did not come back). kMsgVerifyTick drives the wait.
  void OnUpdateFinished(std::int32_t resultCode);

  // --- Start ----------------------------------------------------------------------
  // On a nearly empty battery (with the power check on) shows ShowBatteryLow and stays
  // Ready. Decides whether any component needs the package's version (asks
  // AskNoUpdateNeeded when none does), shows the progress, takes the sleep block (telling
  // ShowNoSleepBlock when none could be had) and starts the update thread: state
  // Updating, status 4004. A failure to start shows 4006 (before the state becomes Closing, so the
  // window follows the device while the box is open) and quits with 3. With no filled slot it
  // shows 4006 and changes nothing else. Acts only in state Ready.
  void OnStart();

  // --- device-facing steps (also for tests) ---------------------------------------
  // Opens the channel and reads the installed versions (in the background, when so set).
  bool ConnectDevice(int mode);
  // Drops a background reading under way (waiting for its query in flight, which a
  // device that has gone ends at once) and closes the channel.
  void DisconnectDevice();
  // Reads the six installed versions now, on the caller's thread.
  void ReadInstalledVersions();
  // True while a background reading has not brought its versions yet.
  bool VersionsPending() const;
  void ShowPackageVersions();
  void RefreshInstalledVersionLabel(bool clear);

  // --- what a view may ask ----------------------------------------------------------
  DialogState State() const;
  int StatusId() const;
  bool StartEnabled() const;
  // Texts as UTF-8; empty when none.
  std::string InstalledVersion(int kind) const;
  std::string PackageVersion(int kind) const;
  bool SlotFilled(int kind) const;
  // The size of the slot's image in bytes (0 when empty).
  std::uint32_t SlotSize(int kind) const;
  UpdateActivity Activity() const;
  // The ResultCode of the last finished update (0 before any).
  int LastResult() const;
  // Why the last finished update failed or did not verify, or why the last Start did not
  // start one (empty before any and after a verified success).
  const UpdateDetail& LastDetail() const;
  // The recording of the device conversation kept for the last failed update (empty:
  // none).
  const std::string& LastRecording() const;
  bool ChannelConnected() const;
  // What the watcher last said about a device that cannot be opened.
  DeviceAccessProblem AccessProblem() const;

 private:
  // The device's versions are known: the status and Start follow it, the label shows them.
  void ShowConnectedDevice();
  // The wait for the device after a written update: `tick` from the clock, else a report
  // that it connected.
  void CheckVerification(bool tick);
  void ShowOutcome(int resultCode);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tbr

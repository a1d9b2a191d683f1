#pragma once

#include <string>

#include "workflow/update_detail.h"

namespace tbr {

// The main dialog's state.
enum class DialogState : int {
  kCreated = 0,   // object constructed, window not yet initialised
  kStarting = 1,  // license, layout, package, watcher
  kReady = 2,     // package loaded, watcher running; Start follows the device
  kUpdating = 3,  // the update thread runs
  kFinished = 4,  // the update has ended and its outcome is shown
  kClosing = 5,   // the quit request is posted or the window is going
  // The update was written; waiting for the device back in normal mode to read its
  // versions (its outcome is shown after that).
  kVerifying = 6,
};

// What the UI-free controller asks of a view: the Qt main dialog or the command-line
// tool. Every call comes on the view's (UI) thread; texts are base ids of the string
// table, so the view loads them in its UI language.
class UpdaterView {
 public:
  virtual ~UpdaterView() = default;

  virtual void SetStatusText(int textId) = 0;
  virtual void SetStartEnabled(bool enabled) = 0;
  // The one visible label of each version row (empty text: nothing shown).
  virtual void SetInstalledVersionLabel(const std::string& text) = 0;
  virtual void SetPackageVersionLabel(const std::string& text) = 0;
  // The "No update needed" OK/Cancel question (text 4003); true for OK.
  virtual bool AskNoUpdateNeeded() = 0;
  // Shows the progress window and disables the main window; false when it cannot.
  virtual bool ShowProgress() = 0;
  virtual void HideProgress() = 0;
  // The outcome of an update: status 4005 when `verified` (its result was 0 and the
  // device reads back the package's versions), else 4006; Start disabled, 1006 reads
  // "Close".
  virtual void ShowResult(int resultCode, bool verified) = 0;
  // Why the update ended so (empty after a verified success), and the path of the kept
  // recording of the device conversation (empty: none); comes right before ShowResult.
  virtual void ShowResultDetail(const UpdateDetail& /*detail*/, const std::string& /*recording*/) {}
  // A modal error box owned by the main window (5001, 5002, 4006).
  virtual void ShowErrorBox(int textId) = 0;
  // The same box with details under the text (a file's name and why it was refused).
  virtual void ShowErrorDetails(int textId, const std::string& /*details*/) {
    ShowErrorBox(textId);
  }
  // The same box with why it came as details the user may expand (a text id of its own).
  virtual void ShowErrorReason(int textId, int /*reasonTextId*/) { ShowErrorBox(textId); }
  // A device connection is being set up (true) or is done (false): a wait cursor.
  virtual void SetBusy(bool /*busy*/) {}
  // An update has ended: the main window comes to the front before the outcome shows.
  virtual void BringToFront() {}
  // The battery is too low to start (text 4140): the window stays Ready and Start may be
  // pressed again once the machine has power.
  virtual void ShowBatteryLow(double batteryPercent) = 0;
  // The update runs without sleep and shutdown held off; `reason` (English) says why.
  virtual void ShowNoSleepBlock(const std::string& /*reason*/) {}
  // The update history could not be written (told once; `problem` names the file and
  // why). The update goes on regardless.
  virtual void ShowHistoryProblem(const std::string& /*problem*/) {}
  // Ends the program's event loop with this exit code.
  virtual void PostQuit(int exitCode) = 0;
};

}  // namespace tbr

#pragma once

namespace tbr {

class CMainDlg;

// Plays the application's user in place of a person (the test rig's unattended modes):
// it is told of the main dialog before the dialog's start-up, which may show the license,
// and once that start-up has completed.
class AppDriver {
 public:
  virtual ~AppDriver() = default;
  // The main dialog, before its start-up; it outlives the driver's use of it.
  virtual void Watch(CMainDlg& dialog) = 0;
  // The dialog's start-up has completed (state Ready).
  virtual void StartUpCompleted() = 0;
};

}  // namespace tbr

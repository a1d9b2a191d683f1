#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "cli/cli_context.h"
#include "cli/cli_view.h"
#include "cli/message_queue.h"
#include "workflow/updater_controller.h"

namespace tbr::cli {

// The UI-free controller driven like the desktop application drives it: messages of the
// worker threads reach it on this (the main) thread, in order.
class ControllerSession {
 public:
  ControllerSession(CliView& view, const CliContext& context);

  UpdaterController& Controller() { return controller_; }

  // Loads the package and starts the device watcher; false (the view told why) when
  // either fails.
  // `fileName`: the file the package was read from (empty: the built-in one).
  bool Start(std::shared_ptr<const Package> package, const std::string& fileName = {});
  // Hands the messages that arrive within `wait` to the controller (the progress to the
  // view); returns after the first batch, right after the update's end, or when `wait`
  // has passed.
  void Pump(std::chrono::milliseconds wait);
  // Waits for the watcher's first report and returns the DeviceState it gave; nothing
  // when a signal has come (at any time since the process began).
  std::optional<int> WaitForFirstState();
  // The DeviceState of the last report handled (-1 before any).
  int LastState() const { return lastState_; }

 private:
  const CliContext& context_;
  CliView& view_;
  MessageQueue queue_;  // outlives the controller, whose threads post to it
  UpdaterController controller_;
  int lastState_ = -1;
  bool stateSeen_ = false;
};

}  // namespace tbr::cli

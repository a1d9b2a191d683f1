#pragma once

namespace tbr {

// Where a running update is, for a view that shows its phases.
enum class UpdatePhase : int {
  kIdle = 0,
  kSwitching,             // the request to enter update mode
  kWaitingForUpdateMode,  // the device is away; waiting for it in update mode
  kCountdown,             // the fixed wait before the first image
  kWriting,               // command 0x88 for entry CurrentIndex()
  kSwitchingBack,         // the request to return to normal mode
  kEnded,                 // the completion message is posted (or about to be)
};

}  // namespace tbr

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "workflow/update_phase.h"

namespace tbr {
class UpdaterController;
}

namespace tbr::cli {

class ProgressDisplay;

// Turns what the running update does into the phase the user reads: entering update mode
// (with its time limit), the countdown (with its seconds), writing component k of n (its
// name and size, and the time left from the bytes still to send at the rate measured so
// far), switching back, then verifying.
class UpdatePhases {
 public:
  UpdatePhases(const UpdaterController& controller, const CliContext& context);
  void Show(ProgressDisplay& progress);

 private:
  struct Entry {
    int kind;
    std::uint64_t size;
  };
  std::uint64_t BytesSent(std::uint32_t index, int entryProgress) const;
  // The running (or just ended) update's phase from its activity.
  void ShowActivity(ProgressDisplay& progress);
  void ShowCountdown(ProgressDisplay& progress, int stepsDone);
  void ShowWriting(ProgressDisplay& progress, std::uint32_t index);

  const UpdaterController& controller_;
  const CliContext& context_;
  std::vector<Entry> entries_;  // what the update writes, in its order
  std::uint64_t totalBytes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> writingSince_;
  std::uint64_t bytesAtStart_ = 0;
  bool countdownShown_ = false;
  bool verifyingShown_ = false;
  std::uint32_t writingShown_ = 0;  // entries whose writing phase has been shown and passed
};

// The line for a signal that came while the update ran in `phase`: it is deferred, and
// what for depends on where the update stands (in the countdown the device is already in
// update mode, but nothing is written yet).
std::string DeferredSignalText(UpdatePhase phase, const char* signal, UiLanguage language);

}  // namespace tbr::cli

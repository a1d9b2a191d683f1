#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "commands/firmware_transfer.h"
#include "common/message_sink.h"
#include "common/timing.h"
#include "workflow/thread.h"
#include "workflow/update_detail.h"
#include "workflow/update_phase.h"

namespace tbr {

class CDeviceCommApp;

inline constexpr std::size_t kMaxUpdateEntries = 6;

// One image to write. The entry shares the ownership of its image's bytes (a slot of the
// package, which never changes after its walk), so an update never reads a buffer its
// owner may release.
struct ComponentEntry {
  std::shared_ptr<const std::uint8_t> image;
  std::uint32_t size = 0;
  ProgressCallback callback = nullptr;
  void* userData = nullptr;
};

struct UpdateRequest {
  std::array<ComponentEntry, kMaxUpdateEntries> entries{};
  std::uint32_t count = 0;  // the first `count` entries are used
  // Receives `message` with the ResultCode as wParam at the end of the run.
  std::shared_ptr<MessageSink> target;
  std::uint32_t message = kMsgUpdateFinished;
};

// The worker that runs one whole update: switch the device to update mode, wait for it
// and the reopened channel, count down, write every entry with number 0x88, switch back
// and post the ResultCode. It cannot be cancelled: a stop request is not read.
// Create it with std::make_shared (see Thread).
class CFirmUpdater : public Thread {
 public:
  // Polls per wait: waitUpdateMode / updateModePoll + 1 sleeps (601 in production) before
  // the countdown, waitUpdateModeAgain / updateModePoll + 1 (26) after it.
  explicit CFirmUpdater(const Timing& timing);
  // Stops the thread, closes the channel it holds, clears the request.
  ~CFirmUpdater() override;

  // Set by the owner before Start. The worker takes its own references at its start.
  void SetChannel(std::shared_ptr<CDeviceCommApp> channel);
  // CDeviceCommApp::Close on the channel, if one is set, and forget it.
  void CloseChannel();
  void SetRequest(UpdateRequest request);
  void ClearRequest();

  // The entry being written and the count the sequence began with; read by
  // OnUpdateProgress on the update thread.
  std::uint32_t CurrentIndex() const { return currentIndex_.load(); }
  std::uint32_t Total() const { return total_.load(); }
  // What the running sequence does now, the countdown steps done (0 to 20) and the last
  // value the current entry's transfer reported (0 to 100); for views.
  UpdatePhase Phase() const { return phase_.load(); }
  int CountdownStepsDone() const { return countdownSteps_.load(); }
  int EntryProgress() const { return entryProgress_.load(); }
  // How many entries the running sequence has begun to write.
  std::uint32_t EntriesStarted() const { return entriesStarted_.load(); }
  // Where the running sequence posts its progress (set by the worker).
  MessageSink* ProgressTarget() const { return runTarget_.get(); }
  // Why the last run ended as it did (empty for a success); read it after the run has
  // posted its result.
  UpdateDetail LastDetail() const;

 protected:
  int Run() override;

 private:
  int RunSequence(CDeviceCommApp& channel, const UpdateRequest& request);
  bool WaitForUpdateMode(CDeviceCommApp& channel, int sleeps);
  // Keeps why the step failed (what the channel knew of its last command).
  void NoteFailure(UpdateStep step, const CDeviceCommApp* channel);

  const Millis countdownStep_;
  const Millis poll_;
  const int firstWaitSleeps_;
  const int secondWaitSleeps_;
  const Millis stopTimeout_;
  const Millis firstWait_;
  const Millis secondWait_;

  mutable std::mutex mutex_;  // guards channel_ and request_ against the worker's copy
  std::shared_ptr<CDeviceCommApp> channel_;
  UpdateRequest request_;

  std::atomic<std::uint32_t> currentIndex_{0};
  std::atomic<std::uint32_t> total_{0};
  std::atomic<UpdatePhase> phase_{UpdatePhase::kIdle};
  std::atomic<int> countdownSteps_{0};
  std::atomic<std::uint32_t> entriesStarted_{0};
  mutable std::atomic<int> entryProgress_{0};  // written by OnUpdateProgress
  friend void OnUpdateProgress(std::int32_t value, void* userData);
  std::shared_ptr<MessageSink> runTarget_;  // worker only
  UpdateDetail detail_;                     // guarded by mutex_
};

// The ProgressCallback of every entry; user data is the CFirmUpdater. Posts
// kMsgUpdateProgress with (value + 100 x current index) / total to the request's target
// when the total is not 0.
void OnUpdateProgress(std::int32_t value, void* userData);

}  // namespace tbr

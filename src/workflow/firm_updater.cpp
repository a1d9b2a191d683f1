/*
 * Runs one whole firmware update on a worker thread and reports its outcome by a posted message.
 * Run copies the channel and request under mutex_, lets RunSequence drive the device, then stores
 * the failure detail before it posts the result. RunSequence goes from mode switch to wait,
 * countdown, second wait, writes and switch back, and ends early when the switch or a wait fails.
 * Progress reaches other threads through atomics, while OnUpdateProgress turns one entry's
 * percentage into a share of the whole update. The owner sets channel and request before starting
 * the thread.
 */
#include "workflow/firm_updater.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "commands/device_session.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "workflow/device_state.h"

namespace tbr {

namespace {

constexpr int kSwitchTries = 4;
constexpr int kCountdownSteps = 20;

// Turns a time limit into a number of sleeps: 1000 ms at a 100 ms poll gives 1000 / 100 + 1 = 11.
// A poll of zero counts as 1 ms, which avoids a division by zero.
int SleepsFor(Millis limit, Millis poll) {
  return static_cast<int>(limit / std::max(poll, Millis{1})) + 1;
}

}  // namespace

CFirmUpdater::CFirmUpdater(const Timing& timing)
    : countdownStep_(timing.countdownStep),
      poll_(timing.updateModePoll),
      firstWaitSleeps_(SleepsFor(timing.waitUpdateMode, timing.updateModePoll)),
      secondWaitSleeps_(SleepsFor(timing.waitUpdateModeAgain, timing.updateModePoll)),
      stopTimeout_(timing.threadStop),
      firstWait_(timing.waitUpdateMode),
      secondWait_(timing.waitUpdateModeAgain) {}

CFirmUpdater::~CFirmUpdater() {
  // Stop comes before CloseChannel, so that a run able to end within stopTimeout_ still has its
  // link.
  Stop(stopTimeout_);
  CloseChannel();
  ClearRequest();
}

void CFirmUpdater::SetChannel(std::shared_ptr<CDeviceCommApp> channel) {
  std::lock_guard lock(mutex_);
  channel_ = std::move(channel);
}

void CFirmUpdater::CloseChannel() {
  std::shared_ptr<CDeviceCommApp> channel;
  {
    std::lock_guard lock(mutex_);
    // The move leaves channel_ null, so a second call does nothing. Close then runs without
    // mutex_, which the worker may need meanwhile to note a failure.
    channel = std::move(channel_);
  }
  if (channel)
    channel->Close();
}

void CFirmUpdater::SetRequest(UpdateRequest request) {
  std::lock_guard lock(mutex_);
  request_ = std::move(request);
}

void CFirmUpdater::ClearRequest() {
  std::lock_guard lock(mutex_);
  request_ = UpdateRequest{};
}

UpdateDetail CFirmUpdater::LastDetail() const {
  std::lock_guard lock(mutex_);
  return detail_;
}

int CFirmUpdater::Run() {
  // The worker works on its own references, so the owner may clear its fields (or go)
  // while an abandoned run still ends.
  std::shared_ptr<CDeviceCommApp> channel;
  UpdateRequest request;
  {
    std::lock_guard lock(mutex_);
    channel = channel_;
    request = request_;
  }
  runTarget_ = request.target;
  phase_.store(UpdatePhase::kIdle);
  countdownSteps_.store(0);
  entriesStarted_.store(0);
  entryProgress_.store(0);
  {
    std::lock_guard lock(mutex_);
    detail_ = UpdateDetail{};
  }
  const int result = channel ? RunSequence(*channel, request) : kResultNoLink;
  {
    std::lock_guard lock(mutex_);
    // RunSequence has noted the failed step through NoteFailure by now; only the result code is
    // still to be added.
    if (result == kResultOk) {
      detail_ = UpdateDetail{};
    } else {
      detail_.result = result;
      if (detail_.step == UpdateStep::kNone)  // no channel to run on
        detail_.step = UpdateStep::kWrite;
    }
  }
  // Detail and phase are final before the post, so a receiver that reads LastDetail on the message
  // gets this run's outcome.
  phase_.store(UpdatePhase::kEnded);
  if (request.target)
    request.target->Post(request.message, result, 0);
  return 0;
}

int CFirmUpdater::RunSequence(CDeviceCommApp& channel, const UpdateRequest& request) {
  DeviceSession device(channel);
  // A device in any state but normal skips the switch and the first wait; the check after the
  // countdown still covers it.
  if (DeviceState().load() == kDeviceStateNormal) {
    phase_.store(UpdatePhase::kSwitching);
    int result = kResultOk;
    // Repeats only on failure. After four failed tries the last result is the one reported.
    for (int attempt = 0; attempt < kSwitchTries; ++attempt) {
      result = device.SwitchMode(DeviceSession::Mode::kUpdate);
      // The device acknowledges and leaves the bus at once; when the loss reaches the link
      // before the waiting sender, the acknowledged switch reads as a stopped link. The
      // wait below decides: it needs the device back in update mode.
      if (result == kResultLinkStopped)
        result = kResultOk;
      if (result == kResultOk)
        break;
    }
    if (result != kResultOk) {
      NoteFailure(UpdateStep::kSwitchToUpdate, &channel);
      return result;
    }
    phase_.store(UpdatePhase::kWaitingForUpdateMode);
    if (!WaitForUpdateMode(channel, firstWaitSleeps_)) {
      NoteFailure(UpdateStep::kWaitUpdateMode, nullptr);
      // Locked only after NoteFailure has returned: it takes the same non-recursive mutex and
      // replaces the whole detail, waitedMs included.
      std::lock_guard lock(mutex_);
      detail_.waitedMs = static_cast<std::uint32_t>(firstWait_.count());
      return kResultNoUpdateMode;
    }
  }

  // Keeps the index inside the fixed array: a count of 9 would write the first 6 entries.
  const std::uint32_t count = std::min<std::uint32_t>(request.count, kMaxUpdateEntries);
  total_.store(count);
  currentIndex_.store(0);

  // The device needs this time after it re-appeared, whatever its state.
  const ComponentEntry& first = request.entries[0];
  phase_.store(UpdatePhase::kCountdown);
  for (int step = 1; step <= kCountdownSteps; ++step) {
    if (count > 0 && first.callback != nullptr)
      first.callback(step, first.userData);
    std::this_thread::sleep_for(countdownStep_);
    countdownSteps_.store(step);
  }
  // Checked again because the device may have left update mode, or its link dropped, during the
  // countdown.
  if (!WaitForUpdateMode(channel, secondWaitSleeps_)) {
    NoteFailure(UpdateStep::kWaitUpdateMode, nullptr);
    std::lock_guard lock(mutex_);
    detail_.waitedMs = static_cast<std::uint32_t>(secondWait_.count());
    return kResultNoUpdateMode;
  }

  int result = kResultOk;
  // The first failed write ends the loop, so later entries are not started.
  for (std::uint32_t index = 0; index < count && result == kResultOk; ++index) {
    entryProgress_.store(0);
    currentIndex_.store(index);
    entriesStarted_.store(index + 1);
    // Set after index and progress, so a view that sees the first entry's writing phase finds its
    // values in place.
    phase_.store(UpdatePhase::kWriting);
    const ComponentEntry& entry = request.entries[index];
    result = device.WriteImage({entry.image.get(), entry.size}, entry.callback, entry.userData);
    if (result != kResultOk) {
      NoteFailure(UpdateStep::kWrite, &channel);
      std::lock_guard lock(mutex_);
      detail_.component = static_cast<int>(index);
      detail_.components = count;
    }
  }
  phase_.store(UpdatePhase::kSwitchingBack);
  // Tried after a failed write too. Its own result is dropped, so the caller learns how the
  // writing went.
  device.SwitchMode(DeviceSession::Mode::kNormal);
  return result;
}

bool CFirmUpdater::WaitForUpdateMode(CDeviceCommApp& channel, int sleeps) {
  // Tests before each sleep and once more after the last: 11 sleeps mean 12 tests, and a device
  // that is ready costs no delay.
  for (int slept = 0;; ++slept) {
    // The link must be one opened for update mode: until the window has handled the
    // device's departure, the flag still belongs to the link of the normal-mode device.
    if (DeviceState().load() == kDeviceStateUpdate && channel.IsConnected() &&
        channel.LinkMode() == CDeviceCommApp::kModeUpdate)
      return true;
    if (slept == sleeps)
      return false;
    std::this_thread::sleep_for(poll_);
  }
}

void CFirmUpdater::NoteFailure(UpdateStep step, const CDeviceCommApp* channel) {
  UpdateDetail detail;
  detail.step = step;
  if (channel != nullptr) {
    detail.request = channel->LastFailure();
    detail.transfer = channel->LastTransfer();
  }
  std::lock_guard lock(mutex_);
  detail_ = detail;
}

void OnUpdateProgress(std::int32_t value, void* userData) {
  if (userData == nullptr)
    return;
  const auto& updater = *static_cast<const CFirmUpdater*>(userData);
  const std::uint32_t total = updater.Total();
  MessageSink* target = updater.ProgressTarget();
  // The countdown calls the same callback with its step number, which must not show up as the
  // entry's progress.
  if (updater.Phase() == UpdatePhase::kWriting)
    updater.entryProgress_.store(value);
  if (total == 0 || target == nullptr)
    return;
  // Each entry has an equal share whatever its size: value 50 in the second of three entries gives
  // (50 + 100) / 3 = 50.
  const std::uint32_t overall =
      (static_cast<std::uint32_t>(value) + 100u * updater.CurrentIndex()) / total;
  target->Post(kMsgUpdateProgress, static_cast<std::intptr_t>(overall), 0);
}

}  // namespace tbr

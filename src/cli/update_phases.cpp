#include "cli/update_phases.h"

#include <algorithm>

#include "app/ui_strings.h"
#include "cli/progress_display.h"
#include "cli/text_format.h"
#include "cli/version_table.h"
#include "firmware/image_format.h"
#include "workflow/updater_controller.h"

namespace tbr::cli {
namespace {

// The transfer reports 21 when an image's blocks begin and 98 when the last is accepted
// (the closing request follows), 100 when it is done.
constexpr int kBlocksBegin = 21;
constexpr int kBlocksEnd = 98;
constexpr int kCountdownSteps = 20;

std::chrono::seconds CeilSeconds(std::chrono::milliseconds duration) {
  return std::chrono::ceil<std::chrono::seconds>(duration);
}

}  // namespace

UpdatePhases::UpdatePhases(const UpdaterController& controller, const CliContext& context)
    : controller_(controller), context_(context) {
  for (int kind = 0; kind < kComponentKindCount; ++kind) {
    if (controller.SlotFilled(kind)) {
      entries_.push_back(Entry{kind, controller.SlotSize(kind)});
      totalBytes_ += controller.SlotSize(kind);
    }
  }
}

std::uint64_t UpdatePhases::BytesSent(std::uint32_t index, int entryProgress) const {
  std::uint64_t sent = 0;
  for (std::uint32_t i = 0; i < index && i < entries_.size(); ++i)
    sent += entries_[i].size;
  if (index < entries_.size() && entryProgress > kBlocksBegin) {
    const int done = std::min(entryProgress, kBlocksEnd) - kBlocksBegin;
    sent += entries_[index].size * static_cast<std::uint64_t>(done) / (kBlocksEnd - kBlocksBegin);
  }
  return sent;
}

void UpdatePhases::ShowCountdown(ProgressDisplay& progress, int stepsDone) {
  const Timing& timing = context_.timing;
  const int stepsLeft = std::max(0, kCountdownSteps - stepsDone);
  const std::chrono::seconds left = CeilSeconds(stepsLeft * timing.countdownStep);
  progress.SetRemaining(std::nullopt);
  progress.SetPhase("countdown", 0,
                    FillText(ConsoleText(kTextCliPhaseCountdown, context_.language),
                             {std::to_string(left.count())}),
                    {{"seconds", CeilSeconds(kCountdownSteps * timing.countdownStep).count()}});
  countdownShown_ = true;
}

void UpdatePhases::ShowWriting(ProgressDisplay& progress, std::uint32_t index) {
  const Entry& entry = entries_[index];
  const std::string number = std::to_string(index + 1);
  const std::string count = std::to_string(entries_.size());
  progress.SetRemaining(std::nullopt);
  progress.SetPhase(
      "writing", static_cast<int>(index),
      FillText(ConsoleText(kTextCliPhaseWriting, context_.language),
               {number, count, ComponentName(entry.kind), std::to_string(entry.size)}),
      {{"component", entry.kind},
       {"name", ComponentName(entry.kind)},
       {"index", index + 1},
       {"of", entries_.size()},
       {"size", entry.size}});
}

void UpdatePhases::Show(ProgressDisplay& progress) {
  const DialogState state = controller_.State();
  if (state == DialogState::kVerifying) {
    if (verifyingShown_)
      return;
    // The phases the ended update passed since the last look come first.
    ShowActivity(progress);
    progress.SetRemaining(std::nullopt);
    progress.SetPhase("verifying", 0,
                      FillText(ConsoleText(kTextCliPhaseVerifying, context_.language),
                               {FormatDuration(CeilSeconds(context_.timing.waitUpdateMode))}));
    verifyingShown_ = true;
    return;
  }
  if (state == DialogState::kUpdating)
    ShowActivity(progress);
}

void UpdatePhases::ShowActivity(ProgressDisplay& progress) {
  const UpdateActivity activity = controller_.Activity();
  // The activity is sampled: phases that passed between two looks are still shown, in
  // order, so that a log or a JSON reader sees every one (a component begun is a component
  // whose writing was shown; a writing begun means the countdown has passed).
  const std::uint32_t started =
      std::min<std::uint32_t>(activity.started, static_cast<std::uint32_t>(entries_.size()));
  if (started > 0 && !countdownShown_)
    ShowCountdown(progress, kCountdownSteps);
  const bool writingNow = activity.phase == UpdatePhase::kWriting && started > 0;
  const std::uint32_t passed = writingNow ? started - 1 : started;
  for (; writingShown_ < passed; ++writingShown_)
    ShowWriting(progress, writingShown_);

  switch (activity.phase) {
    case UpdatePhase::kIdle:
    case UpdatePhase::kSwitching:
    case UpdatePhase::kWaitingForUpdateMode: {
      const std::chrono::seconds limit = CeilSeconds(context_.timing.waitUpdateMode);
      progress.SetRemaining(std::nullopt);
      progress.SetPhase(
          "entering-update-mode", 0,
          FillText(ConsoleText(kTextCliPhaseEntering, context_.language), {FormatDuration(limit)}),
          {{"limit_seconds", limit.count()}});
      return;
    }
    case UpdatePhase::kCountdown:
      ShowCountdown(progress, activity.countdownStepsDone);
      return;
    case UpdatePhase::kWriting: {
      if (!writingNow)
        return;
      const std::uint32_t index = started - 1;
      ShowWriting(progress, index);
      writingShown_ = index;  // shown, but still live: not counted as passed
      const auto now = std::chrono::steady_clock::now();
      const std::uint64_t sent = BytesSent(index, activity.entryProgress);
      if (!writingSince_) {
        writingSince_ = now;
        bytesAtStart_ = sent;
      }
      // The time left from the bytes still to send, at the rate measured since the writing
      // began; nothing until some bytes have gone.
      std::optional<std::chrono::seconds> remaining;
      const double seconds = std::chrono::duration<double>(now - *writingSince_).count();
      if (sent > bytesAtStart_ && seconds > 0) {
        const double rate = static_cast<double>(sent - bytesAtStart_) / seconds;
        remaining = std::chrono::seconds(
            static_cast<long>(static_cast<double>(totalBytes_ - sent) / rate + 0.5));
      }
      progress.SetRemaining(remaining);
      return;
    }
    case UpdatePhase::kSwitchingBack:
    case UpdatePhase::kEnded:
      // Switching back follows writing only; an update that ended before it shows nothing.
      if (started == 0)
        return;
      progress.SetRemaining(std::nullopt);
      progress.SetPhase("switching-back", 0,
                        ConsoleText(kTextCliPhaseSwitchingBack, context_.language));
      return;
  }
}

std::string DeferredSignalText(UpdatePhase phase, const char* signal, UiLanguage language) {
  const int textId =
      phase == UpdatePhase::kCountdown ? kTextCliSignalInCountdown : kTextCliSignalDeferred;
  return FillText(ConsoleText(textId, language), {signal});
}

}  // namespace tbr::cli

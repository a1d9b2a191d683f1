/*
 * Shows progress as a bar redrawn in place, as plain lines or as JSON events. Begin resets the
 * state and turns output on, End turns it off; between them SetPhase and Update report changes in
 * the chosen style, and Tick only redraws the bar. Every bar goes through Draw, which formats it
 * with FormatProgressLine and skips the write when the text equals the last one drawn. Note takes
 * the bar away, prints its line and draws the bar again.
 */
#include "cli/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "cli/text_format.h"
#include "common/json_line.h"

namespace tbr::cli {
namespace {

constexpr int kAssumedColumns = 80;
constexpr int kWidestBar = 30;
constexpr int kNarrowestBar = 10;

}  // namespace

std::string FormatProgressLine(const ProgressLine& line, int columns) {
  // A width of zero or less counts as one column, so usable is 0 and never negative.
  const int usable = std::max(columns, 1) - 1;
  const int percent = std::clamp(line.percent, 0, 100);
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  std::string tail = number;
  for (const std::string* part : {&line.phase, &line.elapsed, &line.left}) {
    if (!part->empty())
      tail += "  " + *part;
  }
  // With a tail 36 columns wide, a width of 60 leaves 59 - 36 - 3 = 20 cells, 9 of them filled at
  // 45%. Below 50 columns fewer than 10 cells remain, and only the tail is shown.
  const int barCells = std::min(kWidestBar, usable - DisplayWidth(tail) - 3);  // "[", "] "
  if (barCells < kNarrowestBar)
    return CutToWidth(tail, usable);
  // Rounded down, so the last cell fills only at 100%: 30 cells at 99% give 29.
  const int filled = barCells * percent / 100;
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(barCells - filled), '.') + "] " + tail;
}

// Without a clock of the caller's, steady_clock is used: setting the system time does not move the
// elapsed time.
ProgressDisplay::ProgressDisplay(std::ostream& out, ProgressStyle style,
                                 std::function<int()> columns, Clock clock)
    : out_(out),
      style_(style),
      columns_(std::move(columns)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      elapsedText_([](std::chrono::seconds s) { return FormatDuration(s) + " elapsed"; }),
      leftText_([](std::chrono::seconds s) { return FormatDuration(s) + " left"; }) {}

void ProgressDisplay::SetTimeTexts(TimeText elapsed, TimeText left) {
  elapsedText_ = std::move(elapsed);
  leftText_ = std::move(left);
}

void ProgressDisplay::Begin() {
  start_ = clock_();
  active_ = true;
  percent_ = 0;
  printedTens_ = 0;
  key_.clear();  // the next phase is printed whatever it is
  phase_.clear();
  remaining_.reset();
  drawn_.clear();
  drawnWidth_ = 0;
}

void ProgressDisplay::SetPhase(const std::string& name, int instance, const std::string& text,
                               const nlohmann::ordered_json& jsonFields) {
  const std::string key = name + "#" + std::to_string(instance);
  // A new text under the same key redraws the bar but prints no line and no event.
  const bool newKind = key != key_;
  if (!newKind && text == phase_)
    return;
  key_ = key;
  phase_ = text;
  if (!active_)
    return;
  if (style_ == ProgressStyle::kBar) {
    Draw();
  } else if (newKind && style_ == ProgressStyle::kLines) {
    out_ << text << "\n" << std::flush;
  } else if (newKind) {
    nlohmann::ordered_json event = {{"event", "phase"}, {"phase", name}};
    // Merged last, so a field named "event" or "phase" in jsonFields would replace the one set
    // above.
    event.update(jsonFields);
    out_ << DumpJsonLine(event) << "\n" << std::flush;
  }
}

void ProgressDisplay::Update(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (!active_ || percent == percent_)
    return;
  percent_ = percent;
  if (style_ == ProgressStyle::kJson) {
    out_ << DumpJsonLine({{"event", "progress"}, {"percent", percent}}) << "\n" << std::flush;
  } else if (style_ == ProgressStyle::kLines) {
    // A log needs a line per ten percent, not per percent.
    if (percent / 10 != printedTens_) {
      // A jump from 8 to 37 prints the single line "37%", and 38 then prints nothing. A fall into
      // a lower ten prints as well.
      printedTens_ = percent / 10;
      out_ << percent << "%\n" << std::flush;
    }
  } else {
    Draw();
  }
}

void ProgressDisplay::SetRemaining(std::optional<std::chrono::seconds> remaining) {
  // Only stored: the bar shows it at the next Draw.
  remaining_ = remaining;
}

void ProgressDisplay::Tick() {
  if (active_ && style_ == ProgressStyle::kBar)
    Draw();
}

void ProgressDisplay::End() {
  // The line break leaves the last bar standing and puts later output below it.
  if (active_ && style_ == ProgressStyle::kBar)
    out_ << "\n" << std::flush;
  active_ = false;
  drawn_.clear();
  drawnWidth_ = 0;
}

void ProgressDisplay::Note(std::ostream& stream, const std::string& line) {
  const bool bar = active_ && style_ == ProgressStyle::kBar;
  if (bar) {
    EraseLine();
    // The note may go to another stream on the same terminal, so the erasing must reach the
    // terminal first.
    out_ << std::flush;
    // Otherwise Draw would find the same text as before and leave the erased bar missing.
    drawn_.clear();
  }
  stream << line << "\n" << std::flush;
  if (bar)
    Draw();
}

void ProgressDisplay::Draw() {
  if (style_ != ProgressStyle::kBar || !active_)
    return;
  ProgressLine line;
  line.percent = std::max(percent_, 0);
  line.phase = phase_;
  line.elapsed = elapsedText_(Elapsed());
  if (remaining_)
    line.left = leftText_(*remaining_);
  const int columns = columns_ ? columns_() : 0;
  std::string shown = FormatProgressLine(line, columns > 0 ? columns : kAssumedColumns);
  // Frequent ticks cost no output until a second, the percentage, a text or the width changes the
  // line.
  if (shown == drawn_)
    return;
  const int width = DisplayWidth(shown);
  if (erase_ == LineErase::kEscapeCode) {
    out_ << "\r\033[K" << shown;
  } else {
    // Written over the old line, the new one leaves its longer end: spaces cover it.
    out_ << "\r" << shown
         << std::string(static_cast<std::size_t>(std::max(drawnWidth_ - width, 0)), ' ');
  }
  out_ << std::flush;
  drawn_ = std::move(shown);
  drawnWidth_ = width;
}

void ProgressDisplay::EraseLine() {
  if (erase_ == LineErase::kEscapeCode) {
    out_ << "\r\033[K";
  } else {
    // The second "\r" brings the cursor back over the spaces, so that the next text starts in the
    // first column.
    out_ << "\r" << std::string(static_cast<std::size_t>(drawnWidth_), ' ') << "\r";
  }
  drawnWidth_ = 0;
}

std::chrono::seconds ProgressDisplay::Elapsed() const {
  // Whole seconds, cut off: 12.9 s counts as 12.
  return std::chrono::duration_cast<std::chrono::seconds>(clock_() - start_);
}

}  // namespace tbr::cli

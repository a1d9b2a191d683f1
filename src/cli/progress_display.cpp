#include "cli/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace tbr::cli {
namespace {

std::string Duration(std::chrono::seconds s) {
  const long total = static_cast<long>(s.count());
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

std::string FormatProgressBar(const std::string& phase, int percent, std::chrono::seconds elapsed,
                              std::optional<std::chrono::seconds> remaining, int barWidth) {
  percent = std::clamp(percent, 0, 100);
  const int filled = barWidth * percent / 100;
  std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(barWidth - filled), '.') + "] ";
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  line += number;
  line += "  " + phase + "  " + Duration(elapsed) + " elapsed";
  if (remaining)
    line += "  " + Duration(*remaining) + " left";
  return line;
}

std::optional<std::chrono::seconds> EstimateRemaining(int percent, std::chrono::seconds elapsed) {
  if (percent <= 0 || percent > 100)
    return std::nullopt;
  return std::chrono::seconds(elapsed.count() * (100 - percent) / percent);
}

ProgressDisplay::ProgressDisplay(std::ostream& out, ProgressStyle style, Clock clock)
    : out_(out),
      style_(style),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void ProgressDisplay::Begin() {
  start_ = clock_();
  active_ = true;
  percent_ = 0;
  printedTens_ = 0;
  if (style_ == ProgressStyle::kLines && !phase_.empty())
    out_ << phase_ << "\n" << std::flush;
  Draw();
}

void ProgressDisplay::SetPhase(const std::string& phase) {
  if (phase == phase_)
    return;
  phase_ = phase;
  if (!active_)
    return;
  if (style_ == ProgressStyle::kLines)
    out_ << phase << "\n" << std::flush;
  else if (style_ == ProgressStyle::kBar)
    Draw();
}

void ProgressDisplay::Update(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (!active_ || percent == percent_)
    return;
  percent_ = percent;
  if (style_ == ProgressStyle::kJson) {
    out_ << "{\"event\": \"progress\", \"percent\": " << percent << "}\n" << std::flush;
  } else if (style_ == ProgressStyle::kLines) {
    // A log needs a line per ten percent, not per percent.
    if (percent / 10 != printedTens_) {
      printedTens_ = percent / 10;
      out_ << percent << "%\n" << std::flush;
    }
  } else {
    Draw();
  }
}

void ProgressDisplay::Tick() {
  if (active_ && style_ == ProgressStyle::kBar)
    Draw();
}

void ProgressDisplay::End() {
  if (active_ && style_ == ProgressStyle::kBar)
    out_ << "\n" << std::flush;
  active_ = false;
}

void ProgressDisplay::Note(std::ostream& stream, const std::string& line) {
  const bool bar = active_ && style_ == ProgressStyle::kBar;
  if (bar)
    out_ << "\r\033[K" << std::flush;
  stream << line << "\n" << std::flush;
  if (bar)
    Draw();
}

void ProgressDisplay::Draw() {
  if (style_ != ProgressStyle::kBar)
    return;
  const std::chrono::seconds elapsed = Elapsed();
  out_ << "\r\033[K"
       << FormatProgressBar(phase_, std::max(percent_, 0), elapsed,
                            EstimateRemaining(percent_, elapsed))
       << std::flush;
}

std::chrono::seconds ProgressDisplay::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_() - start_);
}

}  // namespace tbr::cli

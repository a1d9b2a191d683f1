#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace tbr::cli {

enum class ProgressStyle {
  kBar,    // one line redrawn in place, for a terminal
  kLines,  // a line for each new percentage, for logs and pipes
  kJson,   // {"event": "progress", "percent": N} per new percentage
};

// "[#########...........]  45%  writing   0:12 elapsed   0:15 left"; the remaining time
// is left out while nothing can be estimated.
std::string FormatProgressBar(const std::string& phase, int percent, std::chrono::seconds elapsed,
                              std::optional<std::chrono::seconds> remaining, int barWidth = 30);

// The remaining time from the time taken so far for `percent` of the work.
std::optional<std::chrono::seconds> EstimateRemaining(int percent, std::chrono::seconds elapsed);

// The update's progress as the user sees it on the command line.
class ProgressDisplay {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ProgressDisplay(std::ostream& out, ProgressStyle style, Clock clock = nullptr);

  void Begin();
  void SetPhase(const std::string& phase);
  void Update(int percent);
  // Redraws the bar so that the elapsed time moves while no percentage comes.
  void Tick();
  // Ends the bar's line; nothing is drawn afterwards.
  void End();
  // Prints a line of its own on `stream` (the display's own or another one on the same
  // terminal) without tearing the bar.
  void Note(std::ostream& stream, const std::string& line);

 private:
  void Draw();
  std::chrono::seconds Elapsed() const;

  std::ostream& out_;
  ProgressStyle style_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_{};
  bool active_ = false;
  int percent_ = -1;
  int printedTens_ = 0;
  std::string phase_;
};

}  // namespace tbr::cli

#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace tbr::cli {

enum class ProgressStyle {
  kBar,    // one line redrawn in place, for a terminal; never wider than the terminal
  kLines,  // a line per phase and per ten percent, for logs and pipes
  kJson,   // {"event": "phase", ...} per phase, {"event": "progress", "percent": N} per step
};

// How the bar's line is cleared before it is drawn again.
enum class LineErase {
  kEscapeCode,  // "\r" and ESC [K: a terminal, or a Windows console that takes escape codes
  kSpaces,      // "\r", the new line, and spaces over what is left of the old one
};

// The texts of one progress line; `left` is empty while no time left can be told.
struct ProgressLine {
  int percent = 0;
  std::string phase;
  std::string elapsed;  // "0:12 elapsed"
  std::string left;     // "0:15 left"
};

// "[#####.....]  45%  phase  0:12 elapsed  0:15 left", made to fit `columns` - 1 display
// columns (the last column stays free, so a terminal never wraps it): the bar shrinks
// first (to 10 cells), then goes, then the end of the line is cut.
std::string FormatProgressLine(const ProgressLine& line, int columns);

// The update's progress as the user sees it on the command line.
class ProgressDisplay {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Texts for the elapsed and the remaining time, from a duration.
  using TimeText = std::function<std::string(std::chrono::seconds)>;

  // `columns` gives the terminal's current width (0: unknown, 80 is assumed).
  ProgressDisplay(std::ostream& out, ProgressStyle style, std::function<int()> columns = nullptr,
                  Clock clock = nullptr);

  void SetTimeTexts(TimeText elapsed, TimeText left);
  // kEscapeCode unless set: a console that would show the escape code as text gets
  // kSpaces.
  void SetLineErase(LineErase erase) { erase_ = erase; }
  void Begin();
  // `name` and `instance` (the component written, say) tell one phase from the next:
  // pipes get a line and JSON an event {"event": "phase", "phase": name, jsonFields...}
  // only when they change. `text` is what a person reads and may change within a phase
  // (the countdown's seconds).
  void SetPhase(const std::string& name, int instance, const std::string& text,
                const nlohmann::ordered_json& jsonFields = nlohmann::ordered_json::object());
  void Update(int percent);
  // The time left, shown only while it is set.
  void SetRemaining(std::optional<std::chrono::seconds> remaining);
  // Redraws the bar so that the elapsed time moves while no percentage comes.
  void Tick();
  // Ends the bar's line; nothing is drawn afterwards until the next Begin.
  void End();
  // Prints a line of its own on `stream` (the display's own or another one on the same
  // terminal) without tearing the bar.
  void Note(std::ostream& stream, const std::string& line);

 private:
  void Draw();
  // Empties the bar's line and puts the cursor at its start.
  void EraseLine();
  std::chrono::seconds Elapsed() const;

  std::ostream& out_;
  ProgressStyle style_;
  std::function<int()> columns_;
  Clock clock_;
  TimeText elapsedText_;
  TimeText leftText_;
  std::chrono::steady_clock::time_point start_{};
  bool active_ = false;
  int percent_ = -1;
  int printedTens_ = 0;
  std::string key_;
  std::string phase_;
  std::optional<std::chrono::seconds> remaining_;
  LineErase erase_ = LineErase::kEscapeCode;
  std::string drawn_;   // the bar as last drawn: an unchanged bar is not drawn again
  int drawnWidth_ = 0;  // the columns it took, to be covered with kSpaces
};

}  // namespace tbr::cli

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "cli/progress_display.h"

namespace tbr::cli {
namespace {

// A bar drawn long, then short, then interrupted by a note: what reaches the console
// with each way of clearing the line. A console that does not take escape codes gets
// none, and the short line covers what is left of the long one (else the console shows
// "[K" and the old line's end: "...writing 0:00 elapsedde (at most 2:00)").
TEST(ProgressDisplay, RedrawsTheLineWithOrWithoutEscapeCodes) {
  const std::string longPhase = "entering update mode (at most 2:00) ....";
  const std::string longLine = FormatProgressLine({0, longPhase, "0:00 elapsed", ""}, 80);
  const std::string shortLine = FormatProgressLine({0, "countdown", "0:00 elapsed", ""}, 80);
  ASSERT_GT(longLine.size(), shortLine.size());
  const std::string gap(longLine.size() - shortLine.size(), ' ');
  const std::string blank(shortLine.size(), ' ');
  struct Case {
    LineErase erase;
    std::string expected;
  };
  const Case cases[] = {
      {LineErase::kEscapeCode, "\r\033[K" + longLine + "\r\033[K" + shortLine + "\r\033[K" +
                                   "note\n" + "\r\033[K" + shortLine + "\n"},
      {LineErase::kSpaces, "\r" + longLine + "\r" + shortLine + gap + "\r" + blank + "\r" +
                               "note\n" + "\r" + shortLine + "\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    ProgressDisplay progress(
        out, ProgressStyle::kBar, [] { return 80; },
        [] { return std::chrono::steady_clock::time_point{}; });
    progress.SetLineErase(c.erase);
    progress.Begin();
    progress.SetPhase("waiting", 0, longPhase);
    progress.SetPhase("waiting", 0, "countdown");
    progress.Note(out, "note");
    progress.End();
    EXPECT_EQ(out.str(), c.expected) << static_cast<int>(c.erase);
  }
}

}  // namespace
}  // namespace tbr::cli

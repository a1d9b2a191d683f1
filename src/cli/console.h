#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tbr::cli {

class InterruptWatch;

// The command-line updater's console, one file per platform: UTF-8 text out, answers
// in, the arguments as UTF-8.
class Console {
 public:
  // Makes UTF-8 text on standard output and error show correctly for as long as it lives
  // (Windows: the console's output code page, restored afterwards; a redirected file gets
  // the UTF-8 bytes as they are).
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  static bool OutputIsTerminal();
  // Whether standard output shows ESC [K as what it means rather than as text: a
  // terminal does; a Windows console does once its virtual-terminal processing is on,
  // which this object turns on where the console has it (and restores afterwards).
  bool OutputTakesEscapeCodes() const { return outputTakesEscapeCodes_; }
  static bool InputIsTerminal();
  // The program's arguments (without its name) in UTF-8.
  static std::vector<std::string> Arguments(int argc, char** argv);
  // One line of standard input without its line end; nothing at the end of the input or
  // once an interrupt has come (Ctrl+C ends the wait).
  static std::optional<std::string> ReadAnswerLine(const InterruptWatch& interrupts);

 private:
  // The console code page to restore: only the Windows file has one.
  [[maybe_unused]] unsigned previousOutputCodePage_ = 0;
  // The console mode to restore, when this object changed it: only Windows has one.
  [[maybe_unused]] unsigned long previousOutputMode_ = 0;
  [[maybe_unused]] bool restoreOutputMode_ = false;
  bool outputTakesEscapeCodes_ = false;
};

}  // namespace tbr::cli

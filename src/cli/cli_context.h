#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/ui_language.h"
#include "common/timing.h"

namespace tbr {
class ConversationRecorder;
class HidBackend;
}  // namespace tbr

namespace tbr::cli {

class InterruptWatch;

// What a command of the tool works with: its streams, language, durations and device.
struct CliContext {
  CliContext(std::ostream& output, std::ostream& errors) : out(output), err(errors) {}

  std::ostream& out;
  std::ostream& err;
  UiLanguage language = kUiEnglish;
  Timing timing = Timing::Production();
  HidBackend* backend = nullptr;  // nullptr: the system's HID devices
  // Every attached unit, also those that --device did not choose (nullptr: none known).
  HidBackend* allUnits = nullptr;
  // Keeps the conversation with the device (its ring, and the --record file); nullptr
  // when nothing records.
  ConversationRecorder* recorder = nullptr;
  bool outIsTerminal = false;
  // Whether standard output, a terminal, shows escape codes as what they mean.
  bool outTakesEscapeCodes = true;
  bool inIsTerminal = false;
  // The width of the terminal on standard output now (0: unknown); it may change.
  std::function<int()> terminalColumns;
  // One line of the user's answer; nothing at the end of the input or on an interrupt.
  std::function<std::optional<std::string>()> readAnswer;
  const InterruptWatch* interrupts = nullptr;

  // Signals received since the process began (the count is sticky) and the last one's
  // number.
  int Interrupts() const;
  int LastSignal() const;
  int CountOf(int signal) const;
};

// A string-table text for a terminal, in this platform's wording (app/platform_texts.h):
// its CR LF line ends become LF.
std::string ConsoleText(int textId, UiLanguage language);

}  // namespace tbr::cli

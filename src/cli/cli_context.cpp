/*
 * Answers questions about signals from the interrupt watch, or with 0 when the context has none,
 * so commands can ask without checking for a watch themselves.
 */
#include "cli/cli_context.h"

#include "cli/interrupt_watch.h"
#include "workflow/program_texts.h"

namespace tbr::cli {

int CliContext::Interrupts() const {
  return interrupts != nullptr ? interrupts->Count() : 0;
}

int CliContext::LastSignal() const {
  return interrupts != nullptr ? interrupts->LastSignal() : 0;
}

int CliContext::CountOf(int signal) const {
  return interrupts != nullptr ? interrupts->CountOf(signal) : 0;
}

std::string ConsoleText(int textId, UiLanguage language) {
  return TerminalText(textId, language);
}

}  // namespace tbr::cli

#include "cli/cli_context.h"

#include "app/platform_texts.h"
#include "app/ui_strings.h"
#include "cli/interrupt_watch.h"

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
  std::string text = LoadUiString(PlatformTextId(textId), language);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    out += text[i];
  }
  return out;
}

}  // namespace tbr::cli

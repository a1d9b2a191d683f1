#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/console.h"
#include "cli/interrupt_watch.h"

namespace tbr::cli {

// Terminals and files take UTF-8 as it is; every terminal takes escape codes.
Console::Console() : outputTakesEscapeCodes_(OutputIsTerminal()) {}
Console::~Console() = default;

bool Console::OutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool Console::InputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::vector<std::string> Console::Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// The signal may be delivered to any thread of the process, so the wait is short and the
// count is checked after each one, rather than relying on the read being interrupted.
std::optional<std::string> Console::ReadAnswerLine(const InterruptWatch& interrupts) {
  std::string line;
  for (;;) {
    if (interrupts.Count() > 0)
      return std::nullopt;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    if (ready < 0 && errno != EINTR)
      return std::nullopt;
    if (ready <= 0)
      continue;
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::nullopt;
    if (c == '\n')
      return line;
    if (line.size() < 256)
      line += c;
  }
}

}  // namespace tbr::cli

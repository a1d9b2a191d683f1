// tbr5400kd-cli: the command-line updater of the TBR-5400KD.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/interrupt_watch.h"
#include "cli/terminal_size.h"

namespace {

// One line from standard input; nothing at its end or once a signal has come. The signal
// may be delivered to any thread of the process, so the wait is short and the count is
// checked after each one, rather than relying on the read being interrupted.
std::optional<std::string> ReadAnswerLine(const tbr::cli::InterruptWatch& interrupts) {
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

}  // namespace

int main(int argc, char** argv) {
  // First of all: a signal that comes at any moment after this is counted, never lost.
  tbr::cli::InterruptWatch interrupts;
  tbr::cli::CliContext context(std::cout, std::cerr);
  context.outIsTerminal = isatty(STDOUT_FILENO) == 1;
  context.inIsTerminal = isatty(STDIN_FILENO) == 1;
  context.terminalColumns = [] { return tbr::cli::TerminalColumns(STDOUT_FILENO); };
  context.readAnswer = [&interrupts] { return ReadAnswerLine(interrupts); };
  context.interrupts = &interrupts;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = tbr::cli::RunCli(args, context);
  std::cout.flush();
  return code;
}

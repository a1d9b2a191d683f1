// tbr5400kd-cli: the command-line updater of the TBR-5400KD.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/interrupt_watch.h"

namespace {

// One line from standard input with read(2), so that Ctrl+C (whose handler does not
// restart system calls) ends the wait.
std::optional<std::string> ReadAnswerLine(const tbr::cli::InterruptWatch& interrupts) {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR && interrupts.Count() == 0)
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
  tbr::cli::InterruptWatch interrupts;
  tbr::cli::CliContext context(std::cout, std::cerr);
  context.outIsTerminal = isatty(STDOUT_FILENO) == 1;
  context.inIsTerminal = isatty(STDIN_FILENO) == 1;
  context.readAnswer = [&interrupts] { return ReadAnswerLine(interrupts); };
  context.interrupts = &interrupts;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = tbr::cli::RunCli(args, context);
  std::cout.flush();
  return code;
}

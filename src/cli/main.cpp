// tbr5400kd-cli: the command-line updater of the TBR-5400KD.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/console.h"
#include "cli/interrupt_watch.h"
#include "cli/terminal_size.h"
#include "common/library_search.h"

int main(int argc, char** argv) {
  tbr::RestrictLibrarySearch();
  // Then: a signal that comes at any moment after this is counted, never lost.
  tbr::cli::InterruptWatch interrupts;
  const tbr::cli::Console console;
  tbr::cli::CliContext context(std::cout, std::cerr);
  context.outIsTerminal = tbr::cli::Console::OutputIsTerminal();
  context.outTakesEscapeCodes = console.OutputTakesEscapeCodes();
  context.inIsTerminal = tbr::cli::Console::InputIsTerminal();
  context.terminalColumns = [] { return tbr::cli::TerminalColumns(tbr::cli::kStandardOutput); };
  context.readAnswer = [&interrupts] { return tbr::cli::Console::ReadAnswerLine(interrupts); };
  context.interrupts = &interrupts;
  const std::vector<std::string> args = tbr::cli::Console::Arguments(argc, argv);
  const int code = tbr::cli::RunCli(args, context);
  std::cout.flush();
  return code;
}

#include <windows.h>

#include "cli/console.h"
#include "cli/interrupt_watch.h"
#include "common/windows_text.h"

namespace tbr::cli {
namespace {

constexpr std::size_t kMaxAnswerLength = 256;

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

Console::Console() {
  if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
    previousOutputCodePage_ = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
  }
  // The progress bar's line is cleared with ESC [K where the console understands it;
  // older consoles (and some others) show it as text, and there it is not sent.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode) == 0) {
    return;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
      SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    previousOutputMode_ = mode;
    restoreOutputMode_ = true;
  }
  DWORD now = 0;
  outputTakesEscapeCodes_ =
      GetConsoleMode(output, &now) != 0 && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

Console::~Console() {
  if (restoreOutputMode_) {
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), previousOutputMode_);
  }
  if (previousOutputCodePage_ != 0) {
    SetConsoleOutputCP(previousOutputCodePage_);
  }
}

bool Console::OutputIsTerminal() {
  return IsConsole(STD_OUTPUT_HANDLE);
}

bool Console::InputIsTerminal() {
  return IsConsole(STD_INPUT_HANDLE);
}

// argv holds the arguments in the ANSI code page, which cannot name every file: take
// them from the UTF-16 command line instead.
std::vector<std::string> Console::Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count < 1) {
    if (wide != nullptr) {
      LocalFree(wide);
    }
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(Utf8FromWide(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

std::optional<std::string> Console::ReadAnswerLine(const InterruptWatch& interrupts) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (InputIsTerminal()) {
    // The console gives UTF-16; Ctrl+C ends ReadConsoleW early.
    std::wstring line;
    for (;;) {
      wchar_t c = 0;
      DWORD n = 0;
      const bool read = ReadConsoleW(input, &c, 1, &n, nullptr) != 0;
      if (interrupts.Count() != 0 || !read) {
        return std::nullopt;
      }
      if (n == 0) {
        continue;
      }
      if (c == L'\n') {
        if (!line.empty() && line.back() == L'\r') {
          line.pop_back();
        }
        return Utf8FromWide(line);
      }
      if (line.size() < kMaxAnswerLength) {
        line += c;
      }
    }
  }
  std::string line;
  for (;;) {
    char c = 0;
    DWORD n = 0;
    if (ReadFile(input, &c, 1, &n, nullptr) == 0 || n == 0 || interrupts.Count() != 0) {
      return std::nullopt;
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      return line;
    }
    if (line.size() < kMaxAnswerLength) {
      line += c;
    }
  }
}

}  // namespace tbr::cli

#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tbr::test {

struct ProgramRun {
  int exitCode = -1;  // 128 + N when it died of signal N
  std::string out;
  std::string err;
};

// What a test does when more standard output has come: it sees the output so far and the
// child's pid (to signal it). Returning true closes the reading end of the output (a
// reader that went away; for a terminal, a hang-up).
using OutputWatcher = std::function<bool(pid_t, const std::string&)>;
// What a test does when more standard error has come (it sees all of it so far), and once
// more right after `OutputWatcher` had the output closed: the moment to let a held
// simulated device go on.
using ErrorWatcher = std::function<void(pid_t, const std::string&)>;

// The system bus a program run by a test sees unless the test names one: nothing there,
// so no test holds off the machine's sleep or reads its battery.
inline constexpr char kNoSystemBus[] = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent";

// Runs a program with `args` (args[0] is its path), standard input from /dev/null and the
// test's environment plus `environment` ("NAME=value", replacing an inherited NAME), with
// kNoSystemBus unless `environment` gives DBUS_SYSTEM_BUS_ADDRESS.
ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {},
                      const OutputWatcher& onOutput = nullptr,
                      const ErrorWatcher& onError = nullptr);

// The same with standard input and output on a new pseudo-terminal of `columns` columns,
// which is the program's controlling terminal (standard error stays a pipe). While it
// runs, `terminal.type` types text into the terminal (for `onOutput` to answer a
// question); closing the output hangs the terminal up.
struct Terminal {
  int columns = 80;
  std::function<void(const std::string&)> type;
};
ProgramRun RunProgramOnTerminal(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment, Terminal& terminal,
                                const OutputWatcher& onOutput,
                                const ErrorWatcher& onError = nullptr);

}  // namespace tbr::test

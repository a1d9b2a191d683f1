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

// Runs a program with `args` (args[0] is its path), standard input from /dev/null and the
// test's environment plus `environment` ("NAME=value"). `onOutput` sees the standard
// output collected so far whenever more arrives, with the child's pid (to signal it).
ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {},
                      const std::function<void(pid_t, const std::string&)>& onOutput = nullptr);

}  // namespace tbr::test

#pragma once

#include <cstdio>
#include <string>

namespace tbr::kernel_test {

// Collects the verdicts of one guest program: each check prints one line on the serial
// console, and the exit code says whether all of them held.
class GuestChecks {
 public:
  bool Check(bool held, const std::string& what, const std::string& detail = {}) {
    if (held) {
      std::printf("  ok    %s\n", what.c_str());
    } else {
      std::printf("  FAIL  %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
      ++failures_;
    }
    std::fflush(stdout);
    return held;
  }
  int ExitCode() const { return failures_ == 0 ? 0 : 1; }

 private:
  int failures_ = 0;
};

}  // namespace tbr::kernel_test

// Test helper: claims the single-instance marker, reports the outcome on stdout and
// keeps it until its standard input closes (or it is killed).
#include <unistd.h>

#include <cstdio>

#include "app/single_instance.h"

int main() {
  tbr::SingleInstance instance;
  const auto result = instance.Claim();
  const char* word = result == tbr::SingleInstance::Result::kClaimed          ? "claimed"
                     : result == tbr::SingleInstance::Result::kAlreadyRunning ? "running"
                                                                              : "failed";
  std::printf("%s\n", word);
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}

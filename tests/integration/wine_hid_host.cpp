// Plays an emulated TBR-5400KD in normal mode (1209:0001 by default, 64-byte reports
// without report IDs) on a umockdev hidraw node that also answers the hidraw ioctls, and
// runs a Windows program under Wine beside it: Wine's HID bus driver then shows the node
// to Windows programs. The device answers each output report with an input report whose
// payload is the output payload with every byte plus one. Runs under umockdev-wrapper.
//
// Usage: wine_hid_host WINESERVER WINE64 PROGRAM.exe [ARGS...]
// The wineserver of WINEPREFIX is stopped first and started again from here, so that the
// Wine processes that drive devices inherit the testbed; it is stopped again at the end.
// Exits with the program's exit code (125 when the host itself fails).
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "common/device_ids.h"
#include "umockdev_testbed.h"

extern char** environ;

namespace {

using tbr::testing::UmockdevHidrawNode;
using tbr::testing::UmockdevTestbed;

constexpr int kPayload = 64;
constexpr int kHostFailure = 125;

pid_t Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "wine_hid_host: cannot start %s\n", argv[0]);
    return -1;
  }
  return pid;
}

// The exit code, or 128 + N for a program that died of signal N.
int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Run(const std::vector<std::string>& args) {
  const pid_t pid = Start(args);
  return pid < 0 ? kHostFailure : Wait(pid);
}

// Answers output reports until `stop`. The node is a byte stream: an output report is
// the report ID (0) and the payload, as the host wrote it.
void PlayDevice(UmockdevHidrawNode& node, const std::atomic<bool>& stop) {
  std::vector<std::uint8_t> pending;
  while (!stop.load()) {
    pollfd pfd{node.fd(), POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) {
      continue;
    }
    const auto bytes = node.DrainOutput();
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    while (pending.size() >= kPayload + 1) {
      std::vector<std::uint8_t> answer(pending.begin() + 1, pending.begin() + kPayload + 1);
      pending.erase(pending.begin(), pending.begin() + kPayload + 1);
      for (std::uint8_t& byte : answer) {
        ++byte;
      }
      node.SendInputReport(answer);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: wine_hid_host WINESERVER WINE64 PROGRAM.exe [ARGS...]\n");
    return 2;
  }
  if (!UmockdevTestbed::InMockEnvironment()) {
    std::fprintf(stderr, "wine_hid_host: run under umockdev-wrapper\n");
    return kHostFailure;
  }
  const std::string wineserver = argv[1];
  try {
    UmockdevTestbed testbed;
    const UmockdevTestbed::HidDeviceSpec spec{tbr::kUsbVendorId, tbr::kProductIdNormal};
    UmockdevHidrawNode& node = testbed.AddHidDevice(spec);
    testbed.AnswerHidrawIoctls(node, spec);

    Run({wineserver, "-k"});  // fails harmlessly when none runs
    const pid_t server = Start({wineserver, "-f", "-p"});
    if (server < 0) {
      return kHostFailure;
    }
    std::atomic<bool> stop{false};
    std::thread device([&] { PlayDevice(node, stop); });
    const int result = Run(std::vector<std::string>(argv + 2, argv + argc));
    stop.store(true);
    device.join();
    Run({wineserver, "-k"});
    Wait(server);
    return result;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wine_hid_host: %s\n", e.what());
    return kHostFailure;
  }
}

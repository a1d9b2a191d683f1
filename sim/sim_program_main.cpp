// tbr5400kd-sim: runs a command against the simulated TBR-5400KD through a umockdev
// testbed, so that any program talks to it over the real hidraw path.

#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_ids.h"
#include "common/product_version.h"
#include "sim/device_config.h"
#include "sim/pty_attachment.h"
#include "sim/simulated_device.h"
#include "sim/uhid_attachment.h"
#include "sim/uhid_stop_signals.h"
#include "sim/umockdev_node_host.h"

namespace {

using tbr::sim::DeviceConfig;
using tbr::sim::DeviceMode;

// Exit codes of the program itself (otherwise it exits with the command's code).
constexpr int kExitUsage = 125;
// 126 and 127 follow the shell's convention for a command that cannot be executed and one that
// does not exist, so callers can treat this program as they would a shell.
constexpr int kExitCannotRun = 126;
constexpr int kExitNotFound = 127;
// How long the kernel gets to take a new uhid device in.
constexpr int kKernelDeviceWaitMs = 5000;

const char kUsage[] =
    R"(Usage: tbr5400kd-sim [OPTION]... -- COMMAND [ARGUMENT]...
       tbr5400kd-sim --uhid [OPTION]... [-- COMMAND [ARGUMENT]...]
Runs COMMAND with a simulated TBR-5400KD attached through a umockdev testbed: COMMAND
sees the device as a hidraw node and talks to it through the real HID path. Exits with
COMMAND's exit code.
With --uhid the device is created in the running kernel through /dev/uhid instead
(the uhid module loaded, write access to /dev/uhid, usually root): every program on
the machine sees it. Without COMMAND it stays until the program is stopped (Ctrl+C,
SIGTERM).

Options:
  --fault PLAN         add fault plan entries (may be given several times)
  --pace               one report per millisecond each way, like the real endpoint
  --versions LIST      version texts by selector, e.g. 0x00=1.00,0x21=1.04
  --mode MODE          the mode the device starts in: normal (default), update, absent
  --switch-delay MS    how long the device stays away on a mode switch (500)
  --closing-delay MS   how long the device works on a closing request (0)
  --notice-delay MS    how long after a step's answer its Notice follows (0)
  --transcript[=FILE]  write the device's transcript to standard error (or FILE) when
                       COMMAND has ended
  --udev-listeners     on the testbed, make the node answer the hidraw ioctls and come
                       and go with udev events as the kernel's does, for programs that
                       follow devices that way (Wine's HID bus driver)
  --units N            N units (1 to 16), alike at first, each with its own memory,
                       HID_PHYS (sim-unit-K) and HID_UNIQ (serial TBRSIM000K); the
                       transcript is the first unit's
  --uhid               attach through the kernel's /dev/uhid (see above)
  --help               show this help and exit
  --version            show the version and the device identity and exit

Exit status: COMMAND's status; 125 for a usage error or a testbed that cannot be set
up, 126 when COMMAND cannot run, 127 when it is not found.

)";

// Filled by Parse and then read by the rest of the program. command is either empty, which means
// no COMMAND was given, or a list ending in a null pointer, ready for execvp. Its entries point
// into argv and own nothing.
struct Options {
  DeviceConfig config;
  bool uhid = false;
  bool udevListeners = false;
  int units = 1;
  bool transcript = false;
  std::string transcriptFile;
  std::vector<char*> command;
};

// Accepts a whole decimal number from 0 to 86400000, which is one day in milliseconds. from_chars
// stops at the first character it cannot use, so for "500ms" end points at the m and the text is
// refused. On failure *out is left as it was.
bool ParseMillis(std::string_view text, tbr::sim::SimMillis* out) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < 0 || value > 86400000) {
    return false;
  }
  *out = tbr::sim::SimMillis(value);
  return true;
}

// Parses the options; returns an exit code when the program is done already.
std::optional<int> Parse(int argc, char** argv, Options* o) {
  int i = 1;
  // Matches an option that takes a value, written as two arguments or with an equals sign. The
  // two-argument form moves i on to the value, and the loop's own step then passes it. A name that
  // stands last without a value matches neither form and falls through to the unknown-option
  // message.
  const auto value = [&](std::string_view arg, std::string_view name, std::string* out) -> bool {
    if (arg == name && i + 1 < argc) {
      *out = argv[++i];
      return true;
    }
    // The size test keeps the look at the next character inside the text, and demanding '=' there
    // stops longer names from matching: for --units, "--units=3" gives "3" while "--unitsX=3" is
    // passed over.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
      *out = std::string(arg.substr(name.size() + 1));
      return true;
    }
    return false;
  };
  const auto fail = [](const std::string& message) {
    std::cerr << "tbr5400kd-sim: " << message << "\nTry 'tbr5400kd-sim --help'.\n";
    return kExitUsage;
  };
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string text;
    if (arg == "--") {
      // Step over the separator so that i names COMMAND itself; what follows is copied as it
      // stands, even where it looks like an option.
      ++i;
      break;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << tbr::sim::FaultPlan::Help() << "\n";
      return 0;
    }
    if (arg == "--version") {
      std::printf(
          "tbr5400kd-sim %d.%d%d\nsimulated device: USB %04X:%04X (normal), %04X:%04X (update)\n",
          tbr::kProductVersionMajor, tbr::kProductVersionMinor, tbr::kProductVersionBuild,
          tbr::kUsbVendorId, tbr::kProductIdNormal, tbr::kUsbVendorId, tbr::kProductIdUpdate);
      return 0;
    }
    if (arg == "--uhid") {
      o->uhid = true;
    } else if (arg == "--udev-listeners") {
      o->udevListeners = true;
    } else if (arg == "--pace") {
      o->config.pacing = true;
    } else if (arg == "--transcript") {
      o->transcript = true;
    } else if (arg.substr(0, 13) == "--transcript=") {
      o->transcript = true;
      // 13 is the length of "--transcript="; with nothing after it the name stays empty and the
      // transcript goes to standard error.
      o->transcriptFile = std::string(arg.substr(13));
    } else if (value(arg, "--fault", &text)) {
      if (auto error = o->config.faults.Parse(text)) {
        return fail(*error);
      }
    } else if (value(arg, "--versions", &text)) {
      if (auto error = tbr::sim::ParseVersions(text, &o->config.versions)) {
        return fail(*error);
      }
    } else if (value(arg, "--mode", &text)) {
      if (text == "normal") {
        o->config.initialMode = DeviceMode::kNormal;
      } else if (text == "update") {
        o->config.initialMode = DeviceMode::kUpdate;
      } else if (text == "absent") {
        o->config.initialMode = DeviceMode::kAbsent;
      } else {
        return fail("unknown mode \"" + text + "\" (normal, update, absent)");
      }
    } else if (value(arg, "--units", &text)) {
      // from_chars writes straight into units, so the range is checked afterwards; trailing
      // characters, as in "4x", are refused through end.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), o->units);
      if (ec != std::errc{} || end != text.data() + text.size() || o->units < 1 || o->units > 16) {
        return fail("--units needs 1 to 16");
      }
    } else if (value(arg, "--switch-delay", &text)) {
      if (!ParseMillis(text, &o->config.modeSwitchDelay)) {
        return fail("--switch-delay needs milliseconds");
      }
    } else if (value(arg, "--closing-delay", &text)) {
      if (!ParseMillis(text, &o->config.closingDelay)) {
        return fail("--closing-delay needs milliseconds");
      }
    } else if (value(arg, "--notice-delay", &text)) {
      if (!ParseMillis(text, &o->config.noticeDelay)) {
        return fail("--notice-delay needs milliseconds");
      }
    } else {
      return fail("unknown option \"" + std::string(arg) + "\"");
    }
  }
  for (; i < argc; ++i) {
    o->command.push_back(argv[i]);
  }
  // Under --uhid the device can stand without a COMMAND; on the testbed route one is required.
  if (o->command.empty()) {
    if (o->uhid) {
      return std::nullopt;
    }
    return fail("no command given (put it after --)");
  }
  // execvp needs the closing null. It is added after the empty test, because an entry in the list
  // is what marks a COMMAND as given.
  o->command.push_back(nullptr);
  return std::nullopt;
}

// The testbed works only under umockdev's preload: start this program again under it.
int RerunUnderWrapper(char** argv) {
  // The wrapper runs the path it is given: name this program's file, not /proc/self/exe
  // (which would be the wrapper by then).
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) {
    std::cerr << "tbr5400kd-sim: cannot find its own program file\n";
    return kExitUsage;
  }
  // readlink returns the path's length and writes no terminator; cutting the string to that length
  // ends it properly and drops the unused rest.
  self.resize(static_cast<std::size_t>(n));
  // args holds raw pointers into wrapper and self, so both strings must stay alive and unchanged
  // until execvp.
  std::vector<char*> args;
  std::string wrapper = "umockdev-wrapper";
  args.push_back(wrapper.data());
  args.push_back(self.data());
  // argv[0] is replaced by the resolved path; the other arguments pass through unchanged, so the
  // second run parses the same options.
  for (char** a = argv + 1; *a != nullptr; ++a) {
    args.push_back(*a);
  }
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::cerr << "tbr5400kd-sim: cannot run umockdev-wrapper: " << std::strerror(errno)
            << " (install the umockdev package)\n";
  return kExitUsage;
}

// Forks, runs the command in the child and waits for it in the parent. The result is a shell-style
// code: the command's own exit status, or 128 plus the signal number if a signal ended it, so
// SIGKILL (9) gives 137.
int RunCommand(std::vector<char*>& command) {
  // Text still buffered here could otherwise come out after the command's own output.
  std::cout.flush();
  const pid_t child = ::fork();
  if (child < 0) {
    std::cerr << "tbr5400kd-sim: cannot start the command: " << std::strerror(errno) << "\n";
    return kExitCannotRun;
  }
  if (child == 0) {
    ::execvp(command[0], command.data());
    // Only async-signal-safe calls between fork and exec: the pump threads run.
    const int code = errno == ENOENT ? kExitNotFound : kExitCannotRun;
    const char message[] = "tbr5400kd-sim: cannot run the command\n";
    [[maybe_unused]] const auto written = ::write(2, message, sizeof message - 1);
    ::_exit(code);
  }
  int status = 0;
  // A signal handled by this process can interrupt the wait while the child is still running, so
  // EINTR means wait again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return kExitCannotRun;
    }
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void WriteTranscript(const Options& options, tbr::sim::SimulatedDevice& device) {
  if (!options.transcript) {
    return;
  }
  const std::string text = device.FormatTranscript();
  if (options.transcriptFile.empty()) {
    std::cerr << text;
  } else {
    std::ofstream(options.transcriptFile) << text;
  }
}

// How the host's output reports reached the model: with the transcript, or whenever
// reports were lost on the way.
void ReportOutputStats(const Options& options, const tbr::sim::UhidOutputStats& stats) {
  if (!options.transcript && stats.dropped == 0) {
    return;
  }
  const auto ms = [](std::chrono::microseconds us) { return us.count() / 1000.0; };
  // With no reports there is no mean; the test avoids dividing by zero.
  const double mean =
      stats.reports == 0 ? 0.0 : ms(stats.totalWait) / static_cast<double>(stats.reports);
  std::fprintf(stderr,
               "tbr5400kd-sim: uhid: %llu output reports, %llu dropped, deepest queue %zu, "
               "wait %.2f ms mean %.1f ms longest, model work %.1f ms longest; "
               "reader%s: at most %d events waiting in the kernel\n",
               static_cast<unsigned long long>(stats.reports),
               static_cast<unsigned long long>(stats.dropped), stats.deepestQueue, mean,
               ms(stats.longestWait), ms(stats.longestModelWork),
               stats.realtimeReader ? " (realtime)" : "", stats.deepestKernelBacklog);
}

// The units the options ask for, alike at first.
std::vector<std::shared_ptr<tbr::sim::SimulatedDevice>> MakeUnits(const Options& options) {
  // Each unit takes the configuration by value and gets a clock of its own, so a version text
  // adopted by one unit does not show up in the others.
  std::vector<std::shared_ptr<tbr::sim::SimulatedDevice>> devices;
  for (int unit = 0; unit < options.units; ++unit)
    devices.push_back(std::make_shared<tbr::sim::SimulatedDevice>(
        options.config, std::make_shared<tbr::sim::SteadySimClock>()));
  return devices;
}

// The device in the running kernel, for COMMAND or until a stop signal.
int RunOverUhid(Options& options) {
  // Without COMMAND the device stays until a stop signal; blocked before any thread
  // starts, so that only the wait below takes it. A COMMAND keeps the usual signals.
  std::optional<tbr::sim::StopSignals> stopSignals;
  if (options.command.empty()) {
    stopSignals.emplace();
  }
  // A device that starts absent gives the kernel nothing to take in, so the wait below is skipped
  // for it.
  const bool present = options.config.initialMode != DeviceMode::kAbsent;
  const auto devices = MakeUnits(options);
  std::vector<std::unique_ptr<tbr::sim::UhidAttachment>> attachments;
  const auto stopAll = [&attachments] {
    for (auto& attachment : attachments)
      attachment->Stop();
  };
  // Units start one at a time, and a present one must be seen by the kernel before the next is
  // created. The attachment joins the list before Start, so on failure stopAll covers it together
  // with those started earlier.
  for (std::size_t unit = 0; unit < devices.size(); ++unit) {
    attachments.push_back(
        std::make_unique<tbr::sim::UhidAttachment>(devices[unit], static_cast<int>(unit)));
    std::string error;
    if (!attachments.back()->Start("/dev/uhid", &error)) {
      std::cerr << "tbr5400kd-sim: " << error
                << " (load the uhid module and run with write access to /dev/uhid)\n";
      stopAll();
      return kExitUsage;
    }
    if (present && !attachments.back()->WaitForKernelDevice(kKernelDeviceWaitMs)) {
      std::cerr << "tbr5400kd-sim: the kernel did not start the device\n";
      stopAll();
      return kExitUsage;
    }
  }
  // Transcript and output counts are reported for the first unit alone. Parse lets no unit count
  // below 1 through, so front() is valid.
  tbr::sim::UhidAttachment& attachment = *attachments.front();
  auto& device = devices.front();
  int code = 0;
  if (options.command.empty()) {
    std::cerr << "tbr5400kd-sim: device attached through /dev/uhid; stop with Ctrl+C\n";
    stopSignals->Wait();
  } else {
    code = RunCommand(options.command);
  }
  // Stop first, so that the transcript and the counts are taken after the attachments have
  // finished their work.
  stopAll();
  WriteTranscript(options, *device);
  ReportOutputStats(options, attachment.OutputStats());
  return code;
}

}  // namespace

// Parses the options and picks one of two routes: the running kernel through RunOverUhid, or the
// umockdev testbed. The testbed route needs the process to be under the wrapper already; if it is
// not, the process replaces itself and main begins again with the same arguments.
int main(int argc, char** argv) {
  Options options;
  if (const auto done = Parse(argc, argv, &options)) {
    return *done;
  }
  if (options.uhid) {
    return RunOverUhid(options);
  }
  if (!tbr::sim::UmockdevNodeHost::InMockEnvironment()) {
    return RerunUnderWrapper(argv);
  }
  tbr::sim::UmockdevNodeHost host(options.udevListeners);
  if (!host.Ok()) {
    std::cerr << "tbr5400kd-sim: cannot create the umockdev testbed\n";
    return kExitUsage;
  }
  const auto devices = MakeUnits(options);
  // The first unit's nodes are the host's own; every other unit's share its testbed.
  std::vector<std::unique_ptr<tbr::sim::UmockdevNodeHost>> otherHosts;
  // Declared after the hosts so that it is destroyed before them, since each attachment was given
  // a reference to its host. The other hosts sit behind unique_ptr, so growing their vector does
  // not move them.
  std::vector<std::unique_ptr<tbr::sim::PtyAttachment>> attachments;
  for (std::size_t unit = 0; unit < devices.size(); ++unit) {
    tbr::sim::UmockdevNodeHost* unitHost = &host;
    if (unit > 0) {
      otherHosts.push_back(
          std::make_unique<tbr::sim::UmockdevNodeHost>(host, static_cast<int>(unit)));
      unitHost = otherHosts.back().get();
    }
    attachments.push_back(std::make_unique<tbr::sim::PtyAttachment>(devices[unit], *unitHost));
    attachments.back()->Start();
    // Start's result shows up as the host's error text; an empty text means the unit's node is up.
    if (!unitHost->LastError().empty()) {
      std::cerr << "tbr5400kd-sim: " << unitHost->LastError() << "\n";
      return kExitUsage;
    }
  }
  const int code = RunCommand(options.command);
  for (auto& attachment : attachments)
    attachment->Stop();
  WriteTranscript(options, *devices.front());
  return code;
}

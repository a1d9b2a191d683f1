// tbr5400kd-updater.exe: the desktop firmware updater for Windows.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ui_language.h"
#include "common/library_search.h"
#include "common/windows_text.h"
#include "res/builtin_package.h"
#include "ui_win/test_rig.h"
#include "ui_win/updater_app.h"
#include "ui_win/version_resource.h"
#include "workflow/desktop_exit_codes.h"
#include "workflow/program_bootstrap.h"
#include "workflow/program_texts.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fputs(tbr::DesktopUsage(tbr::win::RigUsage(), false).c_str(), out);
  std::fflush(out);
}

// Splits the wide command line and converts it to UTF-8, since WinMain's own string is in the ANSI
// code page and could lose characters of a file name. The program name at index 0 is left out. A
// failed split gives an empty list, which ParseCommandLine treats as a plain run.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return args;
  }
  for (int i = 1; i < count; ++i) {
    args.push_back(tbr::Utf8FromWide(wide[i]));
  }
  // CommandLineToArgvW returns the array and its strings as one block, so a single LocalFree
  // releases both.
  LocalFree(wide);
  return args;
}

// Run uses this too when the bootstrap cannot start, so that failure also prints the usage text
// and ends with the usage exit code.
int UsageError(const std::string& error) {
  std::fprintf(stderr, "tbr5400kd-updater: %s\n", error.c_str());
  PrintUsage(stderr);
  return tbr::kExitUsage;
}

// The command line, taken apart.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError } action = Action::kRun;
  std::string error;
  bool simulated = false;
  std::string packageFile;
  std::string recordFile;
  tbr::win::RigSettings rig;
};

// Goes from left to right and returns at the first help, version or error it meets: an unknown
// argument before --help is a usage error, one after it is not looked at. When --package or
// --record is repeated, the last name counts.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  const auto fail = [&line](std::string error) {
    line.action = CommandLine::Action::kUsageError;
    line.error = std::move(error);
    return line;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (arg == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    std::string error;
    if (const std::size_t taken = tbr::win::TakeRigOption(args, i, line.rig, error); taken > 0) {
      if (!error.empty()) {
        return fail(error);
      }
      // The loop's own ++i makes the last step: an option that took 2 arguments at i = 3 sets i to
      // 4, and the next round starts at 5.
      i += taken - 1;
    } else if (arg == "--simulate") {
      line.simulated = true;
    } else if (arg == "--package") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return fail("--package needs a file name");
      }
      line.packageFile = args[++i];
    } else if (arg == "--record") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return fail("--record needs a file name");
      }
      line.recordFile = args[++i];
    } else {
      return fail("unknown argument: " + arg);
    }
  }
  // Tested after the loop, so --simulate may stand before or after the options that need it.
  if ((!line.rig.faults.empty() || line.rig.exitAfterUpdate || !line.rig.units.empty()) &&
      !line.simulated) {
    // Nobody accepts the license for a real device but its user.
    return fail("--sim-faults, --sim-units and --exit-after-update need --simulate");
  }
  return line;
}

// Sets the device up as the command line chose and runs the application.
int Run(const CommandLine& line, tbr::win::MainDlgOptions& options) {
  tbr::ProgramDeviceOptions device;
  if (line.simulated) {
    device.simulated = tbr::sim::DeviceConfig();
  }
  device.rig.faultPlan = line.rig.faults;
  device.rig.unitCount = line.rig.units;
  device.recordFile = line.recordFile;
  // Declared before app and so destroyed after it, as the claimed handler below keeps a reference
  // to it.
  tbr::ProgramBootstrap bootstrap("tbr5400kd-updater.exe");
  if (const auto failure = bootstrap.Start(device)) {
    return UsageError(failure->message);
  }

  options.simulated = line.simulated;
  options.packageFile = line.packageFile;
  options.language = tbr::UiLanguageFromEnvironment();
  // CMainDlg::OnInitDialog calls this only when packageFile is empty.
  options.package = [] { return tbr::BuiltinPackage(); };
  options.history = bootstrap.NewHistory();
  options.backend = bootstrap.Backend();
  options.timing = bootstrap.ProgramTiming();

  tbr::win::PrepareUnattended(line.rig);
  tbr::win::CUpdaterApp app(options);
  // The handler can return only a bool, so the reason for a failed recording is printed here
  // before false is handed back.
  app.SetClaimedHandler([&bootstrap] {
    const auto failure = bootstrap.StartRecording();
    if (failure) {
      std::fprintf(stderr, "tbr5400kd-updater: %s\n", failure->message.c_str());
    }
    return !failure;
  });
  app.SetStartedHandler(
      [&line](tbr::win::CMainDlg& dialog) { tbr::win::StartUnattended(line.rig, dialog); });
  const int code = app.Run();
  // A recording error found after the run is printed, but the exit code stays the one from
  // app.Run().
  if (const auto error = bootstrap.LateRecordError()) {
    std::fprintf(stderr, "tbr5400kd-updater: %s\n", error->c_str());
  }
  return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  tbr::RestrictLibrarySearch();
  // A program of the windows subsystem has no console of its own: --help and --version
  // write to the console it was started from, if any.
  AttachConsole(ATTACH_PARENT_PROCESS);

  tbr::win::MainDlgOptions options;
  // Filled before the switch because --version prints it; the About box takes it from the same
  // options.
  options.product = tbr::win::ProductDataFromVersionResource();
  const CommandLine line = ParseCommandLine(Arguments());
  // Only kRun goes on to Run; the other actions return here, before the device is set up or a
  // window is made.
  switch (line.action) {
    case CommandLine::Action::kHelp:
      PrintUsage(stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::fputs(tbr::VersionText("tbr5400kd-updater", options.product).c_str(), stdout);
      std::fflush(stdout);
      return 0;
    case CommandLine::Action::kUsageError:
      return UsageError(line.error);
    case CommandLine::Action::kRun:
      break;
  }
  return Run(line, options);
}

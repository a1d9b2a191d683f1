// tbr5400kd-updater: the desktop firmware updater.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <QApplication>

#include "app/product_data.h"
#include "app/ui_language.h"
#include "res/builtin_package.h"
#include "ui/test_rig.h"
#include "ui/updater_app.h"
#include "workflow/desktop_exit_codes.h"
#include "workflow/program_bootstrap.h"
#include "workflow/program_texts.h"

namespace {

// The id of the desktop entry (org.tbr5400kd.Updater.desktop): the window carries it, so
// a dock pairs the window with the entry's name and icon.
constexpr const char* kDesktopFileName = "org.tbr5400kd.Updater";

void PrintUsage(std::FILE* out) {
  std::fputs(tbr::DesktopUsage(tbr::AppRigOptions::Usage(), true).c_str(), out);
}

// Qt's own command-line options (-platform NAME, -reverse, ...) are QApplication's; those
// listed here take a value.
bool IsQtOptionWithValue(const char* arg) {
  // An option missing here would have its value read as an argument of its own: without "-style",
  // the "fusion" in "-style fusion" would be refused as unknown.
  static const char* const kWithValue[] = {"-platform",
                                           "-platformpluginpath",
                                           "-platformtheme",
                                           "-plugin",
                                           "-qwindowgeometry",
                                           "-qwindowicon",
                                           "-qwindowtitle",
                                           "-display",
                                           "-geometry",
                                           "-style",
                                           "-stylesheet",
                                           "-session",
                                           "-name",
                                           "-title"};
  return std::any_of(std::begin(kWithValue), std::end(kWithValue),
                     [arg](const char* option) { return std::strcmp(arg, option) == 0; });
}

enum class Action { kRun, kHelp, kVersion, kUsageError };

// The outcome of parsing. error has text only with kUsageError, recordFile is empty without
// --record, and main completes options before the application gets them.
struct CommandLine {
  Action action = Action::kRun;
  std::string error;
  tbr::MainDlgOptions options;
  tbr::AppRigOptions rig;
  std::string recordFile;
};

// Reads from left to right and stops at the first --help, --version or error, so an unknown
// argument ahead of --help is still an error. A repeated --package or --record replaces the
// earlier value. argv is left unchanged for QApplication, which reads it later.
CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  // Marks line as failed and returns a copy, so a caller leaves the parser in one statement.
  const auto fail = [&line](std::string error) {
    line.action = Action::kUsageError;
    line.error = std::move(error);
    return line;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      line.action = Action::kHelp;
      return line;
    }
    if (std::strcmp(arg, "--version") == 0) {
      line.action = Action::kVersion;
      return line;
    }
    if (std::strcmp(arg, "--simulate") == 0) {
      line.options.simulated = true;
    } else if (line.rig.Take(arg)) {
      // a measurement option of the test rig
    } else if (std::strcmp(arg, "--package") == 0) {
      // argv[i + 1] is read only after the bound check. A value may begin with a dash: "--package
      // --simulate" takes "--simulate" as the file name.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return fail("--package needs a file name");
      }
      // Advancing i steps over the value, which the loop would otherwise parse as an argument.
      line.options.packageFile = argv[++i];
    } else if (std::strcmp(arg, "--record") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return fail("--record needs a file name");
      }
      line.recordFile = argv[++i];
    } else if (arg[0] == '-' && arg[1] != '-' && arg[1] != '\0') {
      // QApplication's, with its value.
      if (IsQtOptionWithValue(arg) && i + 1 < argc) {
        // Nothing is stored, as Qt reads the option itself. Other single-dash options pass without
        // a complaint here; a lone "-" does not and is refused below.
        ++i;
      }
    } else {
      return fail(std::string("unknown argument: ") + arg);
    }
  }
  // Checked after the loop because --simulate may come after the rig's options.
  if (const auto why = line.rig.Check(line.options.simulated)) {
    return fail(*why);
  }
  return line;
}

}  // namespace

// Parses the command line, starts the bootstrap, completes the options with what it supplies and
// runs the application. Failures up to there go to stderr with kExitUsage; after that the exit
// code is what Run returns.
int main(int argc, char** argv) {
  // The command line first: --help, --version and a bad option need no display.
  CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case Action::kHelp:
      PrintUsage(stdout);
      return EXIT_SUCCESS;
    case Action::kVersion:
      std::fputs(tbr::VersionText("tbr5400kd-updater", tbr::BuiltInProductData()).c_str(), stdout);
      return EXIT_SUCCESS;
    case Action::kUsageError:
      std::fprintf(stderr, "tbr5400kd-updater: %s\n", line.error.c_str());
      PrintUsage(stderr);
      return tbr::kExitUsage;
    case Action::kRun:
      break;
  }

  // Must exist before any widget. Locals are destroyed in reverse order, so app goes first, then
  // bootstrap, then this.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tbr5400kd-updater"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));

  tbr::ProgramDeviceOptions device;
  if (line.options.simulated)
    device.simulated = tbr::sim::DeviceConfig();
  device.rig.unitCount = line.rig.UnitCount();
  device.recordFile = line.recordFile;
  // Declared before app because the handler below refers to it and must not outlive it.
  tbr::ProgramBootstrap bootstrap("tbr5400kd-updater");
  // Comes before the history, backend and timing are requested; a failure ends the program before
  // CUpdaterApp is built.
  if (const auto failure = bootstrap.Start(device)) {
    std::fprintf(stderr, "tbr5400kd-updater: %s\n", failure->message.c_str());
    return tbr::kExitUsage;
  }

  // A reference into line: the simulated flag and package file set by the parser stay, and the
  // rest is added.
  tbr::MainDlgOptions& options = line.options;
  options.language = tbr::UiLanguageFromEnvironment();
  options.product = tbr::BuiltInProductData();
  // A callable, so BuiltinPackage runs only when the package is asked for.
  options.package = [] { return tbr::BuiltinPackage(); };
  options.history = bootstrap.NewHistory();
  options.backend = bootstrap.Backend();
  options.timing = bootstrap.ProgramTiming();

  tbr::CUpdaterApp app(options, line.rig.MakeDriver());
  // Set before Run, so it is in place when the application calls it. Recording starts in that
  // call, not in Start, and false reports that it could not.
  app.SetClaimedHandler([&bootstrap] {
    const auto failure = bootstrap.StartRecording();
    if (failure)
      std::fprintf(stderr, "tbr5400kd-updater: %s\n", failure->message.c_str());
    return !failure;
  });
  const int code = app.Run();
  // A recording error found after the run is printed but leaves the exit code as it is.
  if (const auto error = bootstrap.LateRecordError())
    std::fprintf(stderr, "tbr5400kd-updater: %s\n", error->c_str());
  return code;
}

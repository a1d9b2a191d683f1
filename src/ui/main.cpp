// tbr5400kd-updater: the desktop firmware updater.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include <QApplication>

#include "app/product_data.h"
#include "app/ui_language.h"
#include "common/device_ids.h"
#include "hid/hid_device.h"
#include "recording/conversation_recorder.h"
#include "recording/recording_backend.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "ui/test_rig.h"
#include "ui/updater_app.h"
#include "workflow/conversation_on_failure.h"
#include "workflow/desktop_exit_codes.h"
#include "workflow/update_history.h"

namespace {

// The id of the desktop entry (org.tbr5400kd.Updater.desktop): the window carries it, so
// a dock pairs the window with the entry's name and icon.
constexpr const char* kDesktopFileName = "org.tbr5400kd.Updater";

void PrintUsage(std::FILE* out) {
  std::fputs(
      "Usage: tbr5400kd-updater [--simulate] [--package FILE] [--record FILE]\n"
      "       tbr5400kd-updater --help | --version\n"
      "  --simulate           run against a simulated TBR-5400KD inside the program\n"
      "  --package FILE       offer the firmware package FILE instead of the built-in one;\n"
      "                       a file that cannot be used ends the program (exit code 3)\n"
      "  --record FILE        write the whole device conversation to FILE (JSON lines), to\n"
      "                       send in with a report of a problem\n"
      "  -h, --help           show this help and end\n"
      "  --version            show the program's version and the device's USB IDs and end\n",
      out);
  std::fputs(tbr::AppRigOptions::Usage(), out);
  std::fputs(
      "While an update runs, SIGTERM and SIGHUP (a session that ends) are deferred: the\n"
      "update finishes, then the program ends with 0 (updated) or 1 (failed).\n"
      "Exit codes: 2 closed or license declined, 3 start-up or the start of an update\n"
      "failed, 4 already running, 5 no single-instance marker, 64 bad command line.\n",
      out);
}

void PrintVersion() {
  const tbr::ProductData product = tbr::BuiltInProductData();
  std::printf(
      "tbr5400kd-updater (%s %s)\nvendor ID: 0x%04X\nnormal-mode product ID: 0x%04X\n"
      "update-mode product ID: 0x%04X\n",
      product.name.c_str(), tbr::ProductVersionText(product).c_str(), tbr::kUsbVendorId,
      tbr::kProductIdNormal, tbr::kProductIdUpdate);
}

// Qt's own command-line options (-platform NAME, -reverse, ...) are QApplication's; those
// listed here take a value.
bool IsQtOptionWithValue(const char* arg) {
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

struct CommandLine {
  Action action = Action::kRun;
  std::string error;
  tbr::MainDlgOptions options;
  tbr::AppRigOptions rig;
  std::string recordFile;
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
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
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return fail("--package needs a file name");
      }
      line.options.packageFile = argv[++i];
    } else if (std::strcmp(arg, "--record") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return fail("--record needs a file name");
      }
      line.recordFile = argv[++i];
    } else if (arg[0] == '-' && arg[1] != '-' && arg[1] != '\0') {
      // QApplication's, with its value.
      if (IsQtOptionWithValue(arg) && i + 1 < argc) {
        ++i;
      }
    } else {
      return fail(std::string("unknown argument: ") + arg);
    }
  }
  if (const auto why = line.rig.Check(line.options.simulated)) {
    return fail(*why);
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line first: --help, --version and a bad option need no display.
  CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case Action::kHelp:
      PrintUsage(stdout);
      return EXIT_SUCCESS;
    case Action::kVersion:
      PrintVersion();
      return EXIT_SUCCESS;
    case Action::kUsageError:
      std::fprintf(stderr, "tbr5400kd-updater: %s\n", line.error.c_str());
      PrintUsage(stderr);
      return tbr::kExitUsage;
    case Action::kRun:
      break;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tbr5400kd-updater"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));

  tbr::MainDlgOptions& options = line.options;
  options.language = tbr::UiLanguageFromEnvironment();
  options.product = tbr::BuiltInProductData();
  options.package = [] { return tbr::BuiltinPackage(); };
  options.history = std::make_shared<tbr::UpdateHistory>(tbr::HistoryFolder(), "tbr5400kd-updater");

  std::unique_ptr<tbr::sim::InProcessBackend> simulation;
  if (options.simulated) {
    // A device in normal mode that comes back in update mode after the usual short
    // absence, on the machine's clock.
    tbr::sim::DeviceConfig config;
    const int divisor = tbr::AppRigOptions::TimeDivisor(options.simulated);
    if (divisor > 1) {
      options.timing = tbr::Timing::Shrunk(divisor);
      config.modeSwitchDelay = std::max(tbr::sim::SimMillis(1), config.modeSwitchDelay / divisor);
    }
    auto device = std::make_shared<tbr::sim::SimulatedDevice>(
        config, std::make_shared<tbr::sim::SteadySimClock>());
    simulation = std::make_unique<tbr::sim::InProcessBackend>(std::move(device));
    options.backend = simulation.get();
  }

  // The conversation is always kept (the newest events, for a failed update's record);
  // --record writes all of it.
  tbr::ConversationRecorder recorder(tbr::ProgramConversationHeader("tbr5400kd-updater"));
  tbr::RecordingBackend recording(
      options.backend ? *options.backend : tbr::HidDevice::DefaultBackend(), recorder);
  options.backend = &recording;
  // A failed update keeps the newest events of its conversation beside its history entry.
  options.history->SetFailureDump(tbr::KeepConversationOnFailure(recorder));
  if (!line.recordFile.empty()) {
    std::string error;
    if (!recorder.StartFile(line.recordFile, error)) {
      std::fprintf(stderr, "tbr5400kd-updater: --record: %s\n", error.c_str());
      return tbr::kExitFailed;
    }
  }

  tbr::CUpdaterApp app(options, line.rig.MakeDriver());
  const int code = app.Run();
  std::string recordError;
  if (recorder.FileFailed(recordError)) {
    std::fprintf(stderr, "tbr5400kd-updater: --record: %s\n", recordError.c_str());
  }
  return code;
}

// tbr5400kd-updater.exe: the desktop firmware updater for Windows.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ui_language.h"
#include "common/device_ids.h"
#include "common/windows_text.h"
#include "hid/hid_device.h"
#include "recording/conversation_recorder.h"
#include "recording/recording_backend.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "ui_win/test_rig.h"
#include "ui_win/updater_app.h"
#include "ui_win/version_resource.h"
#include "workflow/conversation_on_failure.h"
#include "workflow/desktop_exit_codes.h"
#include "workflow/update_history.h"

namespace {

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
  std::fputs(tbr::win::RigUsage(), out);
  std::fputs(
      "Exit codes: 2 closed or license declined, 3 start-up or the start of an update\n"
      "failed, 4 already running, 5 no single-instance marker, 64 bad command line.\n",
      out);
  std::fflush(out);
}

void PrintVersion(const tbr::ProductData& product) {
  std::printf(
      "tbr5400kd-updater (%s %d.%d%d)\nvendor ID: 0x%04X\nnormal-mode product ID: 0x%04X\n"
      "update-mode product ID: 0x%04X\n",
      product.name.c_str(), product.major, product.minor, product.build, tbr::kUsbVendorId,
      tbr::kProductIdNormal, tbr::kProductIdUpdate);
  std::fflush(stdout);
}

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
  LocalFree(wide);
  return args;
}

int UsageError(const std::string& error) {
  std::fprintf(stderr, "tbr5400kd-updater: %s\n", error.c_str());
  PrintUsage(stderr);
  return tbr::kExitUsage;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // A program of the windows subsystem has no console of its own: --help and --version
  // write to the console it was started from, if any.
  AttachConsole(ATTACH_PARENT_PROCESS);

  tbr::win::MainDlgOptions options;
  options.product = tbr::win::ProductDataFromVersionResource();
  tbr::win::RigSettings rig;
  const std::vector<std::string> args = Arguments();
  std::string recordFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (arg == "--version") {
      PrintVersion(options.product);
      return 0;
    }
    std::string error;
    if (const std::size_t taken = tbr::win::TakeRigOption(args, i, rig, error); taken > 0) {
      if (!error.empty()) {
        return UsageError(error);
      }
      i += taken - 1;
    } else if (arg == "--simulate") {
      options.simulated = true;
    } else if (arg == "--package") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return UsageError("--package needs a file name");
      }
      options.packageFile = args[++i];
    } else if (arg == "--record") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return UsageError("--record needs a file name");
      }
      recordFile = args[++i];
    } else {
      return UsageError("unknown argument: " + arg);
    }
  }
  if ((!rig.faults.empty() || rig.exitAfterUpdate) && !options.simulated) {
    // Nobody accepts the license for a real device but its user.
    return UsageError("--sim-faults and --exit-after-update need --simulate");
  }

  options.language = tbr::UiLanguageFromEnvironment();
  options.package = [] { return tbr::BuiltinPackage(); };
  options.history =
      std::make_shared<tbr::UpdateHistory>(tbr::HistoryFolder(), "tbr5400kd-updater.exe");

  std::unique_ptr<tbr::sim::InProcessBackend> simulation;
  if (options.simulated) {
    // A device in normal mode that comes back in update mode after the usual short
    // absence, on the machine's clock.
    tbr::sim::DeviceConfig config;
    if (auto why = tbr::win::ApplyRig(rig, config)) {
      return UsageError(*why);
    }
    const int divisor = tbr::win::RigTimeDivisor();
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
  tbr::ConversationRecorder recorder(tbr::ProgramConversationHeader("tbr5400kd-updater.exe"));
  tbr::RecordingBackend recording(
      options.backend ? *options.backend : tbr::HidDevice::DefaultBackend(), recorder);
  options.backend = &recording;
  // A failed update keeps the newest events of its conversation beside its history entry.
  options.history->SetFailureDump(tbr::KeepConversationOnFailure(recorder));
  if (!recordFile.empty()) {
    std::string error;
    if (!recorder.StartFile(recordFile, error)) {
      std::fprintf(stderr, "tbr5400kd-updater: --record: %s\n", error.c_str());
      return tbr::kExitFailed;
    }
  }

  tbr::win::PrepareUnattended(rig);
  tbr::win::CUpdaterApp app(options);
  app.SetStartedHandler(
      [&rig](tbr::win::CMainDlg& dialog) { tbr::win::StartUnattended(rig, dialog); });
  const int code = app.Run();
  std::string recordError;
  if (recorder.FileFailed(recordError)) {
    std::fprintf(stderr, "tbr5400kd-updater: --record: %s\n", recordError.c_str());
  }
  return code;
}

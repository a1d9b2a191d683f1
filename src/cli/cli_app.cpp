#include "cli/cli_app.h"

#include <cstdio>
#include <memory>
#include <ostream>

#include "app/product_data.h"
#include "app/single_instance.h"
#include "app/ui_strings.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/sim_attachment.h"
#include "cli/test_rig.h"
#include "cli/text_format.h"
#include "common/device_ids.h"
#include "hid/hid_device.h"
#include "recording/conversation_recorder.h"
#include "recording/recording_backend.h"

namespace tbr::cli {
namespace {

void PrintHelp(std::ostream& out, UiLanguage language) {
  out << ConsoleText(kTextCliHelp, language);
  for (const RigOption& option : RigSimulationOptions())
    out << option.help;
  for (const RigOption& option : RigDeviceOptions())
    out << option.help;
  out << ConsoleText(kTextCliHelpTail, language) << "\n"
      << ConsoleText(kTextCliExitStatus, language) << "\n";
  for (const ExitCodeMeaning& exit : kExitCodes)
    out << "  " << exit.code << (exit.code < 10 ? "    " : "  ")
        << ConsoleText(exit.textId, language) << "\n";
}

void PrintVersion(std::ostream& out) {
  const ProductData product = BuiltInProductData();
  char ids[128];
  std::snprintf(ids, sizeof ids,
                "vendor ID: 0x%04X\nnormal-mode product ID: 0x%04X\nupdate-mode product ID: "
                "0x%04X\n",
                kUsbVendorId, kProductIdNormal, kProductIdUpdate);
  out << "tbr5400kd-cli (" << product.name << " " << ProductVersionText(product) << ")\n" << ids;
}

int RunDeviceCommandLine(const CliOptions& options, CliContext& context);

}  // namespace

int RunCli(const std::vector<std::string>& args, CliContext& context) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.options) {
    context.err << "tbr5400kd-cli: " << parsed.error << " (try --help)\n";
    return kExitUsage;
  }
  const CliOptions& options = *parsed.options;
  context.language = options.language.value_or(UiLanguageFromEnvironment());
  switch (options.command) {
    case CliCommand::kHelp:
      PrintHelp(context.out, context.language);
      return kExitOk;
    case CliCommand::kVersion:
      PrintVersion(context.out);
      return kExitOk;
    case CliCommand::kInfo:
      return RunInfo(options, context);
    case CliCommand::kHistory:
      return RunHistory(options, context);
    default:
      break;
  }

  std::unique_ptr<SimAttachment> simulation;
  if (options.simulation) {
    const int divisor = RigTimeDivisor();
    std::string error;
    simulation = SimAttachment::Create(*options.simulation, divisor, error);
    if (!simulation) {
      context.err << "tbr5400kd-cli: " << error << "\n";
      return kExitUsage;
    }
    context.backend = simulation->Backend();
    if (divisor > 1)
      context.timing = Timing::Shrunk(divisor);
  }
  std::string rigError;
  const std::unique_ptr<RigDevice> rigDevice = CreateRigDevice(options.rigDevice, rigError);
  if (!rigError.empty()) {
    context.err << "tbr5400kd-cli: " << rigError << "\n";
    return kExitUsage;
  }
  if (rigDevice) {
    context.backend = rigDevice->Backend();
    context.timing = rigDevice->HostTiming();
  }

  // The conversation is always kept (the newest events, for a failed update's record);
  // --record writes all of it.
  ConversationRecorder recorder(ProgramConversationHeader("tbr5400kd-cli"));
  RecordingBackend recording(context.backend ? *context.backend : HidDevice::DefaultBackend(),
                             recorder);
  context.backend = &recording;
  context.recorder = &recorder;
  if (options.recordPath) {
    std::string error;
    if (!recorder.StartFile(*options.recordPath, error)) {
      context.err << "tbr5400kd-cli: --record: " << error << "\n";
      return kExitUsage;
    }
  }
  int code = RunDeviceCommandLine(options, context);
  std::string recordError;
  if (recorder.FileFailed(recordError))
    context.err << "tbr5400kd-cli: --record: " << recordError << "\n";
  if (rigDevice) {
    if (const auto mismatch = rigDevice->Mismatch()) {
      context.err << "tbr5400kd-cli: " << *mismatch << "\n";
      code = kExitFailed;
    }
  }
  return code;
}

namespace {

int RunDeviceCommandLine(const CliOptions& options, CliContext& context) {
  // The same marker as the desktop application: the two never drive the device at once.
  SingleInstance instance;
  switch (instance.Claim()) {
    case SingleInstance::Result::kClaimed:
      break;
    case SingleInstance::Result::kAlreadyRunning:
      context.err << "tbr5400kd-cli: " << ConsoleText(kTextAlreadyRunning, context.language)
                  << "\n";
      return kExitAlreadyRunning;
    case SingleInstance::Result::kFailed:
      context.err << "tbr5400kd-cli: "
                  << FillText(ConsoleText(kTextCliMarkerFailed, context.language),
                              {kSingleInstanceName})
                  << "\n";
      return kExitAlreadyRunning;
  }

  switch (options.command) {
    case CliCommand::kStatus:
      return RunStatus(options, context);
    case CliCommand::kUpdate:
      return RunUpdate(options, context);
    case CliCommand::kCommand:
      return RunDeviceCommand(options, context);
    default:
      return kExitUsage;
  }
}

}  // namespace
}  // namespace tbr::cli

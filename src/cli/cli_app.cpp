/*
 * Takes a command line from parsing to an exit code. Help, version, info and history are answered
 * first; for the rest the options are translated for the bootstrap, which supplies the backend,
 * unit list, timing and recorder that the context carries to the command. Then the single-instance
 * marker is claimed, recording starts and the choice of unit is checked, in that order, before the
 * command runs. Afterwards the bootstrap's late errors are reported, and some of them change the
 * exit code.
 */
#include "cli/cli_app.h"

#include <map>
#include <ostream>
#include <string_view>

#include "app/product_data.h"
#include "app/single_instance.h"
#include "app/ui_strings.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/sim_config.h"
#include "cli/test_rig.h"
#include "cli/text_format.h"
#include "cli/unit_listing.h"
#include "common/json_line.h"
#include "hid/hid_backend.h"
#include "link/result_code.h"
#include "workflow/program_bootstrap.h"
#include "workflow/program_texts.h"
#include "workflow/update_detail.h"

namespace tbr::cli {
namespace {

void PrintHelp(std::ostream& out, UiLanguage language) {
  std::vector<std::string_view> rigLines;
  for (const RigOption& option : RigSimulationOptions())
    rigLines.push_back(option.help);
  for (const RigOption& option : RigDeviceOptions())
    rigLines.push_back(option.help);
  out << CliHelp(language, rigLines, kExitCodes);
}

// What the command line chose for the device, as the bootstrap takes it.
std::optional<std::string> DeviceOptions(const CliOptions& options, ProgramDeviceOptions& device) {
  // Each rig option names, through a member pointer, the field of device.rig that it fills; an
  // option missing from the command line leaves its field untouched.
  const auto takeRig = [&device](std::span<const RigOption> rig,
                                 const std::map<std::string, std::string>& given) {
    for (const RigOption& option : rig) {
      if (const auto value = given.find(std::string(option.name)); value != given.end())
        device.rig.*option.choice = value->second;
    }
  };
  if (options.simulation) {
    // The configuration is built aside and moved in when it is complete, so a refused one leaves
    // no simulated device behind.
    sim::DeviceConfig config;
    if (auto why = SimulatedDeviceConfig(*options.simulation, config))
      return why;
    device.simulated = std::move(config);
    device.simulatedStateFile = options.simulation->stateFile;
    takeRig(RigSimulationOptions(), options.simulation->rig);
  }
  // Applied with or without a simulation; the parser has already refused these options together
  // with --simulate.
  takeRig(RigDeviceOptions(), options.rigDevice);
  device.timeVariable = RigTimeVariable::kCommandLine;
  // An empty string stands for "not given" here; the parser refuses empty values for both options,
  // so the two cases cannot be confused.
  device.recordFile = options.recordPath.value_or("");
  device.unit = options.device.value_or("");
  return std::nullopt;
}

int RunDeviceCommandLine(const CliOptions& options, CliContext& context,
                         ProgramBootstrap& bootstrap);

}  // namespace

int RunCli(const std::vector<std::string>& args, CliContext& context) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.options) {
    context.err << "tbr5400kd-cli: " << parsed.error << " (try --help)\n";
    return kExitUsage;
  }
  const CliOptions& options = *parsed.options;
  // Set before any command runs, since help and the later messages are worded in this language.
  // --lang goes before the environment.
  context.language = options.language.value_or(UiLanguageFromEnvironment());
  switch (options.command) {
    case CliCommand::kHelp:
      PrintHelp(context.out, context.language);
      return kExitOk;
    case CliCommand::kVersion:
      context.out << VersionText("tbr5400kd-cli", BuiltInProductData());
      return kExitOk;
    case CliCommand::kInfo:
      return RunInfo(options, context);
    case CliCommand::kHistory:
      return RunHistory(options, context);
    default:
      break;
  }

  // The commands from here on work with a device, real or simulated, and need the bootstrap.
  ProgramDeviceOptions device;
  if (auto why = DeviceOptions(options, device)) {
    context.err << "tbr5400kd-cli: " << *why << "\n";
    return kExitUsage;
  }
  ProgramBootstrap bootstrap("tbr5400kd-cli");
  if (const auto failure = bootstrap.Start(device)) {
    context.err << "tbr5400kd-cli: " << failure->message << "\n";
    return kExitUsage;
  }
  // The context takes plain pointers from the bootstrap, which therefore has to live until the
  // command below has returned.
  context.backend = bootstrap.Backend();
  context.allUnits = &bootstrap.AllUnits();
  context.timing = bootstrap.ProgramTiming();
  context.recorder = &bootstrap.Recorder();
  int code = RunDeviceCommandLine(options, context, bootstrap);
  if (const auto error = bootstrap.SaveSimulatedState()) {
    context.err << "tbr5400kd-cli: " << *error << "\n";
    // A failed save turns success into kExitUsage, but a failure the command already reported
    // keeps its own code.
    code = code == kExitOk ? kExitUsage : code;
  }
  // Reported without touching the exit code: the command's outcome stands even when its recording
  // had a problem.
  if (const auto error = bootstrap.LateRecordError())
    context.err << "tbr5400kd-cli: " << *error << "\n";
  if (const auto mismatch = bootstrap.ReplayMismatch()) {
    context.err << "tbr5400kd-cli: " << *mismatch << "\n";
    // Replaces whatever code came before, even a success: a run that departed from its replay
    // counts as failed.
    code = kExitFailed;
  }
  return code;
}

namespace {

// With several units attached nothing reaches one that --device did not choose: `status`
// lists them all, `update` and `command` list them and end with exit 7. An id that names
// no attached unit ends with exit 3. Nothing (go on) when one unit is reachable.
std::optional<int> CheckUnitChoice(const CliOptions& options, CliContext& context) {
  // Without a list of units there is nothing to choose from, so the command goes on.
  if (context.allUnits == nullptr)
    return std::nullopt;
  const std::vector<AttachedUnit> units = ListAttachedUnits(*context.allUnits);
  // An update's JSON always ends with one of its own ending events.
  const bool updateJson = options.json && options.command == CliCommand::kUpdate;
  // A given id must match even when a single unit is attached; otherwise the command would reach a
  // device the user did not name.
  if (options.device) {
    if (FindUnit(units, *options.device))
      return std::nullopt;
    const std::string text =
        FillText(ConsoleText(kTextCliNoSuchUnit, context.language), {*options.device});
    context.err << "tbr5400kd-cli: " << text << "\n";
    // The same problem goes to both streams: plain text on the error stream, and an ending event
    // on standard output for a program that reads the JSON.
    if (updateJson) {
      UpdateDetail detail;
      detail.result = kResultNoLink;
      detail.step = UpdateStep::kOpen;
      detail.openError = HidOpenError::kAbsent;
      context.out << DumpJsonLine(nlohmann::ordered_json{{"event", "no-device"},
                                                         {"problem", text},
                                                         {"detail", DetailValue(detail)}})
                  << "\n";
    }
    return kExitNoDevice;
  }
  // No unit at all also passes here, and the command itself runs into the absence.
  if (units.size() < 2)
    return std::nullopt;
  const std::string text =
      FillText(ConsoleText(kTextCliSeveralUnits, context.language), {std::to_string(units.size())});
  if (updateJson) {
    context.out << DumpJsonLine(
                       nlohmann::ordered_json{{"event", "not-started"},
                                              {"text", text},
                                              {"reason", "several-units"},
                                              {"units", UnitsJson(DescribeUnits(units, context))}})
                << "\n";
  } else {
    PrintUnits(context.out, DescribeUnits(units, context), options.json, context.language);
  }
  // For status the list just printed is the answer, so several units are a success and not exit 7.
  if (options.command == CliCommand::kStatus)
    return kExitOk;
  context.err << "tbr5400kd-cli: " << text << "\n";
  return kExitSeveralUnits;
}

// Claims the marker before recording or any listing of units, so a run that finds another updater
// active stops without getting to the device. The claim object stays in scope until the command
// has returned.
int RunDeviceCommandLine(const CliOptions& options, CliContext& context,
                         ProgramBootstrap& bootstrap) {
  // The same marker as the desktop application: the two never drive the device at once.
  SingleInstance instance;
  switch (instance.Claim()) {
    case SingleInstance::Result::kClaimed:
      break;
    case SingleInstance::Result::kAlreadyRunning:
      context.err << "tbr5400kd-cli: " << ConsoleText(kTextAlreadyRunning, context.language)
                  << "\n";
      return kExitAlreadyRunning;
    // Without a marker it is unknown whether another updater runs, so this ends with the same code
    // as one that does.
    case SingleInstance::Result::kFailed:
      context.err << "tbr5400kd-cli: "
                  << FillText(ConsoleText(kTextCliMarkerFailed, context.language),
                              {kSingleInstanceName})
                  << "\n";
      return kExitAlreadyRunning;
  }
  if (const auto failure = bootstrap.StartRecording()) {
    context.err << "tbr5400kd-cli: " << failure->message << "\n";
    return kExitUsage;
  }

  // Comes before the unit check, because listing several units is what this command is for.
  if (options.command == CliCommand::kDevices)
    return RunDevices(options, context);
  if (const auto code = CheckUnitChoice(options, context))
    return *code;
  switch (options.command) {
    case CliCommand::kStatus:
      return RunStatus(options, context);
    case CliCommand::kUpdate:
      return RunUpdate(options, context);
    case CliCommand::kCommand:
      return RunDeviceCommand(options, context);
    // The remaining commands have returned earlier; this keeps a value returned on every path.
    default:
      return kExitUsage;
  }
}

}  // namespace
}  // namespace tbr::cli

/*
 * Reports the state of the connected device beside the installed and package versions, as text or
 * as one JSON line. RunStatus loads the package, starts a controller session and waits for its
 * first state, then settles on a single HidOpenError. That value steers the rest: kNone gives the
 * full report and kExitOk, anything else a reason on context.err and kExitNoDevice. JSON is
 * printed in either case, carrying the problem as a member.
 */
#include <nlohmann/json.hpp>

#include <ostream>

#include "app/ui_strings.h"
#include "cli/access_check.h"
#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/exit_codes.h"
#include "cli/version_table.h"
#include "common/device_ids.h"
#include "common/json_line.h"
#include "firmware/package.h"
#include "res/builtin_package.h"
#include "workflow/device_state.h"

namespace tbr::cli {
namespace {

// Any state other than normal or update reads as absent here, whereas StateKey keeps absent and
// unknown apart for scripts.
std::string StateName(int state, UiLanguage language) {
  switch (state) {
    case kDeviceStateNormal:
      return ConsoleText(kTextCliStateNormal, language);
    case kDeviceStateUpdate:
      return ConsoleText(kTextCliStateUpdate, language);
    default:
      return ConsoleText(kTextCliStateAbsent, language);
  }
}

// The state's name for scripts, beside its number.
const char* StateKey(int state) {
  switch (state) {
    case kDeviceStateNormal:
      return "normal";
    case kDeviceStateUpdate:
      return "update";
    case kDeviceStateAbsent:
      return "absent";
    default:
      return "unknown";
  }
}

// Also called when the device is missing or cannot be opened, so the version arrays are present in
// every JSON status.
void PrintJson(std::ostream& out, int state, const UpdaterController& controller,
               HidOpenError problem) {
  nlohmann::ordered_json installed = nlohmann::ordered_json::array();
  nlohmann::ordered_json package = nlohmann::ordered_json::array();
  // The position in both arrays is the component kind, so an entry must be pushed for each kind,
  // even one without a version.
  for (int kind = 0; kind < 6; ++kind) {
    installed.push_back(controller.InstalledVersion(kind));
    package.push_back(controller.PackageVersion(kind));
  }
  nlohmann::ordered_json status = {{"state", state},
                                   {"installed", std::move(installed)},
                                   {"state_name", StateKey(state)},
                                   {"package", std::move(package)}};
  // Problem and hint exclude each other: the hint to run the update again appears only for a
  // device in update mode that can be opened. It is in English whatever the user's language.
  if (problem != HidOpenError::kNone)
    status["problem"] = HidOpenErrorName(problem);
  if (state == kDeviceStateUpdate && problem == HidOpenError::kNone)
    status["hint"] = ConsoleText(kTextCliStatusHint, kUiEnglish);
  out << DumpJsonLine(status) << "\n";
}

// Called only when there is no problem, which limits state to normal or update; that is why the
// product ID below needs just two cases.
void PrintText(std::ostream& out, int state, const UpdaterController& controller,
               UiLanguage language) {
  // A four-digit ID makes 20 characters plus the terminator, so 32 leaves room.
  char ids[32];
  std::snprintf(ids, sizeof ids, " (product ID 0x%04X)",
                state == kDeviceStateNormal ? kProductIdNormal : kProductIdUpdate);
  out << "TBR-5400KD: " << StateName(state, language) << ids << "\n";
  PrintVersionTable(out, controller, language);
  // A device left in update mode (an update cut off by a lost power or cable) is finished
  // by running the update again.
  if (state == kDeviceStateUpdate)
    out << ConsoleText(kTextCliStatusHint, language) << "\n";
}

}  // namespace

int RunStatus(const CliOptions& options, CliContext& context) {
  std::string packageName;
  std::shared_ptr<const Package> package = LoadPackage(options, context, packageName);
  if (!package)
    return kExitUsage;
  // Declared before the session so that it is destroyed after it; a failed Start is also explained
  // through this view's LastError().
  CliView view(context.err, context.language);
  ControllerSession session(view, context);
  // A package the controller rejects ends with the same exit code as one LoadPackage refused; any
  // other failed start counts as no device.
  if (!session.Start(std::move(package), options.packagePath.value_or("")))
    return view.LastError() == kTextPackageFailed ? kExitUsage : kExitNoDevice;
  const std::optional<int> state = session.WaitForFirstState();
  if (!state)
    return kExitInterrupted;
  const UpdaterController& controller = session.Controller();
  HidOpenError problem = HidOpenError::kNone;
  // The session says only that something is missing; DiagnoseDeviceAccess looks for the cause. If
  // it finds none, a fallback is still set in both branches, because kNone would let the run end
  // as a success. For example, a device in update mode without a channel and with a clean
  // diagnosis becomes kOther.
  if (*state != kDeviceStateNormal && *state != kDeviceStateUpdate) {
    problem = DiagnoseDeviceAccess(context.backend);
    if (problem == HidOpenError::kNone)
      problem = HidOpenError::kAbsent;  // it came between the watcher's probe and ours
  } else if (!controller.ChannelConnected()) {
    problem = DiagnoseDeviceAccess(context.backend);
    if (problem == HidOpenError::kNone)
      problem = HidOpenError::kOther;
  }
  if (options.json)
    PrintJson(context.out, *state, controller, problem);
  else if (problem == HidOpenError::kNone)
    PrintText(context.out, *state, controller, context.language);
  // In text mode the report was skipped above, so one short line takes its place on context.out;
  // the reason goes to context.err in both modes.
  if (problem != HidOpenError::kNone) {
    if (!options.json)
      context.out << "TBR-5400KD: "
                  << (problem == HidOpenError::kAbsent
                          ? StateName(kDeviceStateAbsent, context.language)
                          : std::string("connected, cannot be opened"))
                  << "\n";
    context.err << "tbr5400kd-cli: " << DescribeAccessProblem(problem, context.language) << "\n";
    return kExitNoDevice;
  }
  return kExitOk;
}

}  // namespace tbr::cli

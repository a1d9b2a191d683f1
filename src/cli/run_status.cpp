#include <ostream>

#include "cli/access_check.h"
#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/exit_codes.h"
#include "common/device_ids.h"
#include "common/json_string.h"
#include "res/builtin_package.h"

namespace tbr::cli {
namespace {

const char* StateName(int state) {
  switch (state) {
    case 1:
      return "normal mode";
    case 2:
      return "update mode";
    default:
      return "absent";
  }
}

void PrintJson(std::ostream& out, int state, const UpdaterController& controller,
               HidOpenError problem) {
  out << "{\"state\": " << state << ", \"installed\": [";
  for (int kind = 0; kind < 6; ++kind)
    out << (kind == 0 ? "" : ", ") << JsonString(controller.InstalledVersion(kind));
  out << "]";
  if (problem != HidOpenError::kNone)
    out << ", \"problem\": " << JsonString(AccessProblemName(problem));
  out << "}\n";
}

void PrintText(std::ostream& out, int state, const UpdaterController& controller) {
  char ids[32];
  std::snprintf(ids, sizeof ids, " (product ID 0x%04X)",
                state == 1 ? kProductIdNormal : kProductIdUpdate);
  out << "TBR-5400KD: " << StateName(state) << ids << "\n";
  out << "  component  installed  package\n";
  for (int kind = 0; kind < 6; ++kind) {
    char line[96];
    const std::string installed = controller.InstalledVersion(kind);
    const std::string package = controller.PackageVersion(kind);
    std::snprintf(line, sizeof line, "  %d %-7s  %-9s  %s\n", kind, ComponentName(kind),
                  installed.empty() ? "-" : installed.c_str(),
                  package.empty() ? "-" : package.c_str());
    out << line;
  }
}

}  // namespace

int RunStatus(const CliOptions& options, CliContext& context) {
  CliView view(context.err, context.language);
  ControllerSession session(view, context);
  if (!session.Start(BuiltinPackage()))
    return view.LastError() == 5002 ? kExitUsage : kExitNoDevice;
  const std::optional<int> state = session.WaitForFirstState();
  if (!state)
    return kExitInterrupted;
  const UpdaterController& controller = session.Controller();
  HidOpenError problem = HidOpenError::kNone;
  if (*state != 1 && *state != 2) {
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
    PrintText(context.out, *state, controller);
  if (problem != HidOpenError::kNone) {
    if (!options.json)
      context.out << "TBR-5400KD: "
                  << (problem == HidOpenError::kAbsent ? "absent" : "connected, cannot be opened")
                  << "\n";
    context.err << "tbr5400kd-cli: " << DescribeAccessProblem(problem) << "\n";
    return kExitNoDevice;
  }
  return kExitOk;
}

}  // namespace tbr::cli

#include <ostream>

#include "app/ui_strings.h"
#include "cli/access_check.h"
#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/exit_codes.h"
#include "cli/progress_display.h"
#include "cli/result_text.h"
#include "common/json_string.h"
#include "res/builtin_package.h"

namespace tbr::cli {
namespace {

constexpr char kKeepRunning[] =
    "The update is writing to the device and will finish first; interrupting it could leave "
    "the device unusable.";

bool IsYes(std::string answer) {
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r'))
    answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES" ||
         answer == "ok" || answer == "OK";
}

// The "No update needed" question: --yes answers it, a terminal asks the user, and
// anything else declines, since nobody is there to confirm.
bool AskNoUpdateNeeded(const CliOptions& options, CliContext& context) {
  const std::string question = ConsoleText(kTextNoUpdateNeeded, context.language);
  std::ostream& to = options.json ? context.err : context.out;
  if (options.yes) {
    to << question << " yes (--yes)\n";
    return true;
  }
  if (!context.inIsTerminal || !context.readAnswer) {
    context.err << "tbr5400kd-cli: " << question << "\nNot updated: pass --yes to update anyway.\n";
    return false;
  }
  to << question << " [y/N] " << std::flush;
  const auto answer = context.readAnswer();
  if (!answer) {
    to << "\n";
    return false;
  }
  return IsYes(*answer);
}

void PrintVersions(std::ostream& out, const UpdaterController& controller) {
  out << "  component  installed  package\n";
  for (int kind = 0; kind < 6; ++kind) {
    if (!controller.SlotFilled(kind))
      continue;
    const std::string installed = controller.InstalledVersion(kind);
    char line[96];
    std::snprintf(line, sizeof line, "  %d %-7s  %-9s  %s\n", kind, ComponentName(kind),
                  installed.empty() ? "-" : installed.c_str(),
                  controller.PackageVersion(kind).c_str());
    out << line;
  }
}

void PrintEvent(std::ostream& out, const std::string& event, const std::string& fields) {
  out << "{\"event\": " << JsonString(event) << (fields.empty() ? "" : ", ") << fields << "}\n"
      << std::flush;
}

}  // namespace

int RunUpdate(const CliOptions& options, CliContext& context) {
  std::vector<std::uint8_t> fileBytes;
  std::string packageName;
  if (options.packagePath && !LoadPackageBytes(options, context, fileBytes, packageName))
    return kExitUsage;

  CliView view(context.err, context.language);
  const ProgressStyle style = options.json            ? ProgressStyle::kJson
                              : context.outIsTerminal ? ProgressStyle::kBar
                                                      : ProgressStyle::kLines;
  ProgressDisplay progress(context.out, style);
  view.SetProgressDisplay(&progress);
  view.SetQuestion([&] { return AskNoUpdateNeeded(options, context); });

  ControllerSession session(view, context);
  if (!session.Start(BuiltinPackage()))
    return view.LastError() == kTextPackageFailed ? kExitUsage : kExitNoDevice;
  UpdaterController& controller = session.Controller();
  // A package file goes through the same checks as a package dropped on the window:
  // every image in it must validate, or nothing is loaded.
  if (options.packagePath && !controller.LoadPackage(fileBytes)) {
    context.err << "tbr5400kd-cli: " << packageName
                << " is not a usable package; 'tbr5400kd-cli info --package FILE' shows why\n";
    return kExitUsage;
  }

  const std::optional<int> state = session.WaitForFirstState();
  if (!state)
    return kExitInterrupted;
  if ((*state != 1 && *state != 2) || !controller.ChannelConnected()) {
    HidOpenError problem = DiagnoseDeviceAccess(context.backend);
    if (problem == HidOpenError::kNone)
      problem = *state == 1 || *state == 2 ? HidOpenError::kOther : HidOpenError::kAbsent;
    context.err << "tbr5400kd-cli: " << DescribeAccessProblem(problem) << "\n";
    if (options.json)
      PrintEvent(context.out, "no-device",
                 "\"problem\": " + JsonString(AccessProblemName(problem)));
    return kExitNoDevice;
  }
  if (options.json)
    PrintEvent(context.out, "state", "\"state\": " + std::to_string(*state));
  else
    PrintVersions(context.out, controller);

  progress.SetPhase(*state == 1 ? "entering update mode" : "writing");
  controller.OnStart();
  if (context.Interrupts() > 0 && controller.State() != DialogState::kUpdating)
    return kExitInterrupted;
  if (view.QuitCode()) {  // the update thread did not start (4006 was shown)
    if (options.json)
      PrintEvent(context.out, "result",
                 "\"result\": null, \"text\": " +
                     JsonString(ConsoleText(kTextUpdateFailed, context.language)));
    return kExitFailed;
  }
  if (controller.State() != DialogState::kUpdating) {
    if (options.json)
      PrintEvent(context.out, "not-started",
                 "\"text\": " + JsonString(ConsoleText(kTextNoUpdateNeeded, context.language)));
    return kExitNotStarted;
  }

  if (!options.json)
    progress.Note(context.out, ConsoleText(kTextDontDisconnect, context.language));
  int interruptsSeen = context.Interrupts();
  while (!view.Result()) {
    session.Pump(std::chrono::milliseconds(250));
    if (session.LastState() == 2)
      progress.SetPhase("writing");
    progress.Tick();
    if (context.Interrupts() != interruptsSeen) {
      interruptsSeen = context.Interrupts();
      progress.Note(context.err, std::string("tbr5400kd-cli: ") + kKeepRunning);
      if (options.json)
        PrintEvent(context.out, "interrupt-ignored", "");
    }
  }

  const int result = *view.Result();
  const std::string text =
      ConsoleText(result == 0 ? kTextUpdated : kTextUpdateFailed, context.language);
  if (options.json) {
    PrintEvent(context.out, "result",
               "\"result\": " + std::to_string(result) + ", \"text\": " + JsonString(text));
  } else {
    context.out << text << "\n";
  }
  if (result != 0) {
    context.err << "tbr5400kd-cli: update failed with result " << result << " ("
                << DescribeResultCode(result) << ")\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tbr::cli

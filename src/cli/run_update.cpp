#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "app/ui_strings.h"
#include "cli/access_check.h"
#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/exit_codes.h"
#include "cli/interrupt_watch.h"
#include "cli/progress_display.h"
#include "cli/result_text.h"
#include "cli/terminal_size.h"
#include "cli/text_format.h"
#include "cli/update_phases.h"
#include "cli/version_table.h"
#include "common/json_line.h"
#include "firmware/package.h"
#include "link/result_code.h"
#include "workflow/conversation_on_failure.h"
#include "workflow/device_state.h"
#include "workflow/update_detail.h"
#include "workflow/update_history.h"
#include "workflow/update_phase.h"

namespace tbr::cli {
namespace {

constexpr char kProgram[] = "tbr5400kd-cli: ";

bool IsYes(std::string answer) {
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r'))
    answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

using Json = nlohmann::ordered_json;

// One event line: {"event": NAME, FIELDS...}.
void PrintEvent(std::ostream& out, const std::string& event, const Json& fields = Json::object()) {
  Json line = {{"event", event}};
  for (const auto& [key, value] : fields.items())
    line[key] = value;
  out << DumpJsonLine(line) << "\n" << std::flush;
}

// A question in the terminal; --yes answers it, and without a terminal nobody can, so
// the answer is no (with a line saying that --yes is needed).
bool Ask(const std::string& question, const CliOptions& options, CliContext& context) {
  std::ostream& to = options.json ? context.err : context.out;
  if (options.yes) {
    to << question << " yes (--yes)\n";
    return true;
  }
  if (!context.inIsTerminal || !context.readAnswer) {
    context.err << kProgram << question << "\n"
                << kProgram << ConsoleText(kTextCliNeedsYes, context.language) << "\n";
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

Json NotStartedEvent(UiLanguage language) {
  return {{"text", ConsoleText(kTextCliNothingWritten, language)}, {"reason", "not-confirmed"}};
}

int Interrupted(const CliOptions& options, CliContext& context) {
  const int signal = context.LastSignal();
  context.err << kProgram
              << FillText(ConsoleText(kTextCliSignalBeforeUpdate, context.language),
                          {SignalText(signal)})
              << "\n";
  if (options.json)
    PrintEvent(context.out, "interrupted", {{"signal", SignalName(signal)}});
  return kExitInterrupted;
}

Json InstalledJson(const std::optional<std::array<std::string, 6>>& installed) {
  return installed ? Json(*installed) : Json(nullptr);
}

// The progress display's time texts in the user's language.
void SetTimeTexts(ProgressDisplay& progress, UiLanguage language) {
  progress.SetTimeTexts(
      [language](std::chrono::seconds s) {
        return FillText(ConsoleText(kTextCliTimeElapsed, language), {FormatDuration(s)});
      },
      [language](std::chrono::seconds s) {
        return FillText(ConsoleText(kTextCliTimeLeft, language), {FormatDuration(s)});
      });
}

// What the update would write, before anything is: each component of the package with
// the installed and the package's version and how they compare.
Json PlanValue(const UpdaterController& controller) {
  Json components = Json::array();
  for (int kind = 0; kind < 6; ++kind) {
    if (!controller.SlotFilled(kind))
      continue;
    const std::string installed = controller.InstalledVersion(kind);
    const std::string package = controller.PackageVersion(kind);
    components.push_back({{"component", kind},
                          {"name", ComponentName(kind)},
                          {"installed", installed},
                          {"package", package},
                          {"change", VersionChange(installed, package)}});
  }
  const Rewrite rewrite = JudgeRewrite(controller);
  return {{"components", std::move(components)},
          {"needs_update", rewrite == Rewrite::kNotNeeded},
          {"writes_anyway",
           rewrite == Rewrite::kNotNeeded ? Json(nullptr) : Json(RewriteOption(rewrite))}};
}

// No device, or one that cannot be opened: why, in words and (with --json) for scripts.
int NoDevice(bool present, const CliOptions& options, CliContext& context) {
  HidOpenError problem = DiagnoseDeviceAccess(context.backend);
  if (problem == HidOpenError::kNone)
    problem = present ? HidOpenError::kOther : HidOpenError::kAbsent;
  context.err << kProgram << DescribeAccessProblem(problem, context.language) << "\n";
  if (options.json) {
    // The access texts above are the reason; the detail names the step for scripts.
    UpdateDetail detail;
    detail.result = kResultNoLink;
    detail.step = UpdateStep::kOpen;
    detail.openError = problem;
    PrintEvent(context.out, "no-device",
               {{"problem", HidOpenErrorName(problem)}, {"detail", DetailValue(detail)}});
  }
  return kExitNoDevice;
}

// Start was refused on a nearly empty battery: how to go on, and exit 8.
int BatteryLow(double percent, const CliOptions& options, CliContext& context) {
  // Rounded down: a charge just under the limit must not read as the limit.
  const auto whole = static_cast<long>(std::floor(percent));
  const std::string text =
      FillText(ConsoleText(kTextCliBatteryLow, context.language), {std::to_string(whole)});
  context.err << kProgram << text << "\n";
  if (options.json)
    PrintEvent(context.out, "not-started",
               {{"text", text}, {"reason", "battery-low"}, {"battery", {{"percent", whole}}}});
  return kExitLowBattery;
}

// Whether sleep and shutdown were held off during the update, for the result event.
Json SleepBlockValue(const CliView& view) {
  if (view.NoSleepBlockReason().empty())
    return {{"held", true}};
  return {{"held", false}, {"reason", view.NoSleepBlockReason()}};
}

// Whether the options write a package that no component needs: --reinstall the same
// versions, --allow-older an older one (or the same).
bool RewriteAllowed(Rewrite rewrite, const CliOptions& options) {
  switch (rewrite) {
    case Rewrite::kSame:
      return options.reinstall || options.allowOlder;
    case Rewrite::kOlder:
      return options.allowOlder;
    default:
      return true;
  }
}

// The "No update needed" question: the option that writes anyway answers it; else only
// the user on a terminal can (--yes never does: a script run again must not rewrite).
bool AskNoUpdateNeeded(const UpdaterController& controller, const CliOptions& options,
                       CliContext& context) {
  const std::string question = ConsoleText(kTextNoUpdateNeeded, context.language);
  const Rewrite rewrite = JudgeRewrite(controller);
  if (rewrite != Rewrite::kNotNeeded && RewriteAllowed(rewrite, options)) {
    (options.json ? context.err : context.out)
        << question << " yes (" << (options.allowOlder ? "--allow-older" : "--reinstall") << ")\n";
    return true;
  }
  CliOptions asked = options;
  asked.yes = false;
  return Ask(question, asked, context);
}

// Nothing needs the update and nothing allows writing anyway: exit 6, the option that
// would write named.
int NothingToDo(Rewrite rewrite, const CliOptions& options, CliContext& context) {
  const std::string text =
      ConsoleText(rewrite == Rewrite::kOlder ? kTextCliNothingToDoOlder : kTextCliNothingToDoSame,
                  context.language);
  context.err << kProgram << text << "\n";
  if (options.json)
    PrintEvent(
        context.out, "not-started",
        {{"text", text}, {"reason", "nothing-to-do"}, {"writes_anyway", RewriteOption(rewrite)}});
  return kExitNothingToDo;
}

// Asks before writing and starts the update thread. Nothing when the update runs; else
// the exit code of a run that ends here.
std::optional<int> ConfirmAndStart(UpdaterController& controller, const CliView& view,
                                   ProgressDisplay& progress, const CliOptions& options,
                                   CliContext& context) {
  // Safe to run again: with nobody to ask, or --yes, a device that needs nothing is left
  // alone unless an option says to write anyway.
  if (const Rewrite rewrite = JudgeRewrite(controller);
      rewrite != Rewrite::kNotNeeded && !RewriteAllowed(rewrite, options) &&
      (options.yes || !context.inIsTerminal || !context.readAnswer)) {
    if (context.Interrupts() > 0)
      return Interrupted(options, context);
    return NothingToDo(rewrite, options, context);
  }
  // When no component needs the update, the controller asks its own "No update needed"
  // question instead, so the user is never asked twice.
  if (AnyComponentNeedsUpdate(controller) &&
      !Ask(ConsoleText(kTextCliConfirm, context.language), options, context)) {
    if (context.Interrupts() > 0)
      return Interrupted(options, context);
    if (context.inIsTerminal)  // without one, Ask said that --yes is needed
      context.err << kProgram << ConsoleText(kTextCliNothingWritten, context.language) << "\n";
    if (options.json)
      PrintEvent(context.out, "not-started", NotStartedEvent(context.language));
    return kExitNotStarted;
  }
  // The last moment a signal ends the program: from here on the update thread sends the
  // device its first request.
  if (context.Interrupts() > 0)
    return Interrupted(options, context);
  controller.OnStart();
  if (const std::optional<double> percent = view.BatteryLow())
    return BatteryLow(*percent, options, context);
  if (view.QuitCode()) {  // the update thread did not start (4006 was shown)
    progress.End();
    const UpdateDetail& refused = controller.LastDetail();
    if (options.json)
      PrintEvent(context.out, "result",
                 {{"result", nullptr},
                  {"text", ConsoleText(kTextUpdateFailed, context.language)},
                  {"installed", nullptr},
                  {"verified", false},
                  {"detail", DetailValue(refused)}});
    if (const std::string reason = DetailReason(refused, context.language); !reason.empty())
      context.err << kProgram << reason << "\n";
    return kExitFailed;
  }
  if (controller.State() != DialogState::kUpdating) {
    if (context.Interrupts() > 0)
      return Interrupted(options, context);
    if (options.json)
      PrintEvent(context.out, "not-started",
                 {{"text", ConsoleText(kTextNoUpdateNeeded, context.language)},
                  {"reason", "not-confirmed"}});
    return kExitNotStarted;
  }
  return std::nullopt;
}

// Shows the update's phases until its result; signals are deferred until the device has
// answered the switch back, each named in a line (and an event). A signal while the
// versions are verified ends the wait: its name, else nothing.
std::optional<std::string> FollowUpdate(ControllerSession& session, const CliView& view,
                                        ProgressDisplay& progress, const CliOptions& options,
                                        CliContext& context) {
  UpdaterController& controller = session.Controller();
  UpdatePhases phases(controller, context);
  phases.Show(progress);
  if (!options.json)
    progress.Note(context.out, ConsoleText(kTextDontDisconnect, context.language));
  // From zero: there was none when the update began (the program would have ended), so
  // every signal counted from here on came during the update.
  std::array<int, std::size(kWatchedSignals)> signalsSeen{};
  while (!view.Result()) {
    const UpdatePhase phase = controller.Activity().phase;
    session.Pump(std::chrono::milliseconds(100));
    phases.Show(progress);
    progress.Tick();
    for (std::size_t i = 0; i < signalsSeen.size(); ++i) {
      for (const int count = context.CountOf(kWatchedSignals[i]); signalsSeen[i] < count;
           ++signalsSeen[i]) {
        const int signal = kWatchedSignals[i];
        if (controller.State() == DialogState::kVerifying) {
          controller.OnCancelButton();  // the history records the update as not verified
          return std::string(SignalText(signal));
        }
        progress.Note(context.err,
                      kProgram + DeferredSignalText(phase, SignalText(signal), context.language));
        if (options.json)
          PrintEvent(context.out, "interrupt-ignored", {{"signal", SignalName(signal)}});
      }
    }
  }
  return std::nullopt;
}

// The versions read back after a written update; nothing when the device did not come
// back (or the wait was ended) before they could be read.
std::optional<std::array<std::string, 6>> InstalledAfter(const UpdaterController& controller,
                                                         int result) {
  const UpdateDetail& detail = controller.LastDetail();
  if (result != 0 ||
      (detail.step == UpdateStep::kVerify && detail.verify.problem != VerifyProblem::kMismatch)) {
    return std::nullopt;
  }
  std::array<std::string, 6> installed;
  for (int kind = 0; kind < kComponentKindCount; ++kind)
    installed[static_cast<std::size_t>(kind)] = controller.InstalledVersion(kind);
  return installed;
}

// The outcome, verified by the controller against the device after a written update, told
// in words or as the result event, and the exit code.
int ReportOutcome(ControllerSession& session, const CliView& view,
                  const std::optional<std::string>& interruptedBy, ProgressDisplay& progress,
                  const CliOptions& options, CliContext& context) {
  const UpdaterController& controller = session.Controller();
  const int result = interruptedBy ? 0 : *view.Result();
  const UpdateDetail detail = controller.LastDetail();
  const bool verified = !interruptedBy && view.Verified();
  progress.End();
  // Why a written update is not verified: the signal that ended the wait, or the reason.
  std::string problem;
  std::string problemEnglish;
  if (interruptedBy) {
    problem =
        FillText(ConsoleText(kTextCliSignalWhileVerifying, context.language), {*interruptedBy});
    problemEnglish =
        FillText(ConsoleText(kTextCliSignalWhileVerifying, kUiEnglish), {*interruptedBy});
  } else if (result == 0 && !verified) {
    // The terminal's line shows the versions printable; the English one goes into JSON.
    problem = PrintableText(DetailReason(detail, context.language));
    problemEnglish = DetailReason(detail, kUiEnglish);
  }
  const std::string& recording = controller.LastRecording();
  const std::string text =
      ConsoleText(verified ? kTextUpdated : kTextUpdateFailed, context.language);
  if (options.json) {
    Json fields = {{"result", result},
                   {"text", text},
                   {"installed", InstalledJson(InstalledAfter(controller, result))},
                   {"verified", verified},
                   {"detail", DetailValue(detail)},
                   {"sleep_block", SleepBlockValue(view)}};
    if (!problemEnglish.empty())
      fields["problem"] = problemEnglish;
    if (!recording.empty())
      fields["recording"] = recording;
    PrintEvent(context.out, "result", fields);
  } else {
    if (verified)
      context.out << ConsoleText(kTextCliVerified, context.language) << "\n";
    context.out << text << "\n";
  }
  if (result != 0) {
    context.err << kProgram
                << FillText(ConsoleText(kTextCliUpdateFailed, context.language),
                            {std::to_string(result), DescribeResultCode(result, context.language)})
                << "\n";
    if (const std::string reason = DetailReason(detail, context.language); !reason.empty())
      context.err << kProgram << reason << "\n";
  } else if (!verified) {
    context.err << kProgram << problem << "\n";
  }
  if (!recording.empty())
    context.err << kProgram
                << FillText(ConsoleText(kTextRecordingKept, context.language), {recording}) << "\n";
  return verified ? kExitOk : kExitFailed;
}

}  // namespace

int RunUpdate(const CliOptions& options, CliContext& context) {
  std::string packageName;
  std::string refusal;
  std::shared_ptr<const Package> package = LoadPackage(options, context, packageName, &refusal);
  if (!package) {
    if (options.json)
      PrintEvent(context.out, "not-started",
                 {{"text", ConsoleText(kTextPackageFailed, context.language)},
                  {"reason", "package-refused"},
                  {"problem", refusal}});
    return kExitUsage;
  }

  CliView view(context.err, context.language);
  const ProgressStyle style = options.json            ? ProgressStyle::kJson
                              : context.outIsTerminal ? ProgressStyle::kBar
                                                      : ProgressStyle::kLines;
  ProgressDisplay progress(context.out, style, context.terminalColumns);
  progress.SetLineErase(context.outTakesEscapeCodes ? LineErase::kEscapeCode : LineErase::kSpaces);
  SetTimeTexts(progress, context.language);
  view.SetProgressDisplay(&progress);

  // The file the user named is the package, or nothing is: it was judged whole and its
  // signature verified above.
  ControllerSession session(view, context);
  auto history = std::make_shared<UpdateHistory>(HistoryFolder(), "tbr5400kd-cli");
  // A failed update keeps the newest events of its conversation beside its entry.
  if (context.recorder)
    history->SetFailureDump(KeepConversationOnFailure(*context.recorder));
  session.Controller().SetHistory(history, options.simulation.has_value());
  session.Controller().SetPowerCheck(!options.ignorePower);
  if (!session.Start(std::move(package), options.packagePath.value_or(""))) {
    // The controller's error box said why on standard error.
    const bool packageFailed = view.LastError() == kTextPackageFailed;
    if (options.json)
      PrintEvent(context.out, "not-started",
                 {{"text", view.LastError() ? ConsoleText(*view.LastError(), context.language)
                                            : std::string()},
                  {"reason", packageFailed ? "package-refused" : "start-up-failed"}});
    return packageFailed ? kExitUsage : kExitNoDevice;
  }
  UpdaterController& controller = session.Controller();
  view.SetQuestion([&] { return AskNoUpdateNeeded(controller, options, context); });

  const std::optional<int> state = session.WaitForFirstState();
  if (!state)
    return Interrupted(options, context);
  const bool present = *state == kDeviceStateNormal || *state == kDeviceStateUpdate;
  if (!present || !controller.ChannelConnected())
    return NoDevice(present, options, context);
  if (options.json) {
    PrintEvent(context.out, "state", {{"state", *state}});
    PrintEvent(context.out, "plan", PlanValue(controller));
  } else {
    PrintUpdatePlan(context.out, controller, context.language);
  }

  if (const std::optional<int> ended =
          ConfirmAndStart(controller, view, progress, options, context))
    return *ended;
  const std::optional<std::string> interruptedBy =
      FollowUpdate(session, view, progress, options, context);
  return ReportOutcome(session, view, interruptedBy, progress, options, context);
}

}  // namespace tbr::cli

#include "cli/update_verification.h"

#include "app/ui_strings.h"
#include "cli/controller_session.h"
#include "cli/interrupt_watch.h"
#include "cli/progress_display.h"
#include "cli/text_format.h"
#include "cli/version_table.h"
#include "firmware/image_format.h"
#include "workflow/device_state.h"

namespace tbr::cli {
namespace {

constexpr int kReadings = 3;

std::string Both(int textId, UiLanguage language, std::initializer_list<std::string> values,
                 std::string& english) {
  english = FillText(ConsoleText(textId, kUiEnglish), values);
  return FillText(ConsoleText(textId, language), values);
}

}  // namespace

Verification VerifyUpdate(ControllerSession& session, const CliContext& context,
                          ProgressDisplay& progress) {
  UpdaterController& controller = session.Controller();
  const UiLanguage language = context.language;
  const std::string limit =
      FormatDuration(std::chrono::ceil<std::chrono::seconds>(context.timing.waitUpdateMode));
  // Counted before the phase is shown: a signal from someone who saw it ends the wait.
  const int signalsBefore = context.Interrupts();
  progress.SetRemaining(std::nullopt);
  progress.SetPhase("verifying", 0,
                    FillText(ConsoleText(kTextCliPhaseVerifying, language), {limit}));

  Verification verification;
  const auto deadline = std::chrono::steady_clock::now() + context.timing.waitUpdateMode;
  while (!(session.LastState() == kDeviceStateNormal && controller.ChannelConnected())) {
    if (context.Interrupts() != signalsBefore) {
      verification.problem = Both(kTextCliSignalWhileVerifying, language,
                                  {SignalText(context.LastSignal())}, verification.problemEnglish);
      return verification;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      verification.problem = Both(kTextCliNotBack, language, {limit}, verification.problemEnglish);
      return verification;
    }
    // The device's return may have been reported before the update's end was handled
    // (which closes the channel): then nothing more will come, so connect here.
    if (session.LastState() == kDeviceStateNormal)
      controller.ConnectDevice(kDeviceStateNormal);
    session.Pump(std::chrono::milliseconds(50));
    progress.Tick();
  }

  std::array<bool, 6> written{};
  std::array<std::string, 6> installed;
  std::array<std::string, 6> package;
  std::vector<VersionMismatch> mismatches;
  // A device that has just come back may not answer every query yet ("---"): what does
  // not agree is read again a few times, within the same limit, before it counts.
  for (int reading = 0; reading < kReadings; ++reading) {
    if (reading > 0) {
      if (std::chrono::steady_clock::now() > deadline || !controller.ChannelConnected())
        break;
      session.Pump(context.timing.probeInterval);
      controller.ReadInstalledVersions();
    }
    for (int kind = 0; kind < kComponentKindCount; ++kind) {
      const auto k = static_cast<std::size_t>(kind);
      written[k] = controller.SlotFilled(kind);
      installed[k] = controller.InstalledVersion(kind);
      package[k] = controller.PackageVersion(kind);
    }
    mismatches = FindMismatches(written, installed, package);
    if (mismatches.empty())
      break;
  }
  for (const VersionMismatch& m : mismatches) {
    std::string english;
    // The terminal's line shows the versions printable; the English one goes into JSON.
    const std::string line =
        PrintableText(Both(kTextCliMismatch, language,
                           {std::to_string(m.kind), ComponentName(m.kind),
                            m.installed.empty() ? "-" : m.installed, m.package},
                           english));
    verification.problem += (verification.problem.empty() ? "" : " ") + line;
    verification.problemEnglish += (verification.problemEnglish.empty() ? "" : " ") + english;
  }
  verification.verified = verification.problem.empty();
  verification.installed = installed;
  return verification;
}

}  // namespace tbr::cli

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
#include "common/device_ids.h"

namespace tbr::cli {
namespace {

constexpr char kHelp[] = R"(Usage: tbr5400kd-cli COMMAND [OPTIONS]

Updates the firmware of a TBR-5400KD connected by USB, from the command line.

Commands:
  status [--json]
      Whether the device is absent, in normal mode or in update mode, and the
      versions installed on it. --json prints {"state": S, "installed": [six texts]}
      with S -1 unknown, 0 absent, 1 normal mode, 2 update mode (and "problem" when
      the device is present but cannot be opened). A device left in update mode
      gets a hint ("hint" in JSON): 'tbr5400kd-cli update' finishes the update.
  info [--package FILE] [--json]
      The package's component images, their versions and validation (the built-in
      package unless --package is given), and whether it is whole: every image
      validates, nothing is cut short, no trailing bytes, at most six images. Only
      a whole package is written by 'update'; exit status 1 when it is not. --json
      prints the same object as 'tbr5400kd-fwpack info --json', with "whole": true
      or false and "problem": what is wrong (null when whole).
  update [--package FILE] [--yes] [--json]
      Writes the package to the device, as Start does in the desktop application.
      A --package file that cannot be read or is not whole is refused (exit 2,
      with its name and the reason); the built-in package never takes its place.
      On a terminal it first lists what it will write (component, installed ->
      package version, older ones marked) and asks "Write this firmware to the
      TBR-5400KD? [y/N]"; only y or yes goes on (when no component needs an update
      the question is "No update needed. Start update?" instead). --yes answers
      yes; without a terminal and without --yes nothing is written (exit 5).
      Phases: entering update mode (at most 2:00), counting down (10 s), writing
      component k of n, switching back, verifying. The time left is shown while
      writing, from the bytes still to send at the rate measured so far. After the
      switch back it waits (at most 2:00) for the device in normal mode, reads its
      versions and compares every written component with the package: exit 0 only
      when they agree. On a terminal one bar line fits its width; otherwise a line
      per phase and per ten percent.
      --json prints one object per line: {"event": "state", "state": S},
      {"event": "phase", "phase": P, ...} (P entering-update-mode, countdown,
      writing with "component", "name", "index", "of", "size", switching-back,
      verifying), {"event": "progress", "percent": N}, {"event": "interrupt-ignored",
      "signal": "SIGINT"} for a deferred signal, ending with {"event": "result",
      "result": R, "text": "...", "installed": [six texts] or null, "verified":
      true|false} ("problem" when the writing succeeded but did not verify).
  command NUMBER [--set POS=HEXBYTES ...] [--data HEXBYTES] [--json]
      Runs one numbered device command (0 to 0xA4) and prints its result code, the
      188-byte argument block and any output buffer. --set writes bytes into the
      block from POS on; buffers for the command are the tool's own (block transfers:
      sized from the count in bytes 8-9, with --data as the bytes to write; raw
      request 0xA4: the frame in --data). 0x88 and 0x9F are refused: use 'update'.
      --json prints {"result": R, "args": "<hex>", "buffer": "<hex>" or null}.

Options:
  --simulate           use a simulated device in this process instead of USB
  --sim-mode MODE      the simulated device starts in normal, update or absent mode
  --sim-versions LIST  its version texts by selector, e.g. 0x21=1.05,0x20=1.05
)";

// The rest of the help, after the test rig's options (where the build has them).
constexpr char kHelpTail[] =
    R"(  --lang en|ja|zh      the language of messages (default: from the locale)
  --help, --version

Signals: SIGINT (Ctrl+C), SIGTERM, SIGHUP (a closed terminal) and SIGQUIT end the
program with 130 until the update sends its first request to the device; nothing that
changes the device is sent then. From that request until the device has answered the
switch back to normal mode, they are deferred: the update finishes, one line says so,
and the program ends with the update's own exit status. A terminal that has gone away
never stops an update: the output is dropped and the update goes on.
)";

void PrintHelp(std::ostream& out) {
  out << kHelp;
  for (const RigOption& option : RigSimulationOptions())
    out << option.help;
  out << kHelpTail << "\nExit status:\n";
  for (const ExitCodeMeaning& exit : kExitCodes)
    out << "  " << exit.code << (exit.code < 10 ? "    " : "  ") << exit.meaning << "\n";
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
      PrintHelp(context.out);
      return kExitOk;
    case CliCommand::kVersion:
      PrintVersion(context.out);
      return kExitOk;
    case CliCommand::kInfo:
      return RunInfo(options, context);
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
      context.err << "tbr5400kd-cli: cannot create the marker of a running updater in "
                     "$XDG_RUNTIME_DIR or a private temporary directory\n";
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

}  // namespace tbr::cli

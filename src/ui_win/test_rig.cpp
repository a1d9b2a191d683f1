/*
 * Plays the user for a run with nobody at the screen. When exitAfterUpdate is set,
 * PrepareUnattended accepts the license and answers message boxes with OK, and StartUnattended
 * polls the main window to press Start and to quit at the end. The preparation has to come before
 * the main window is created, as the license is shown during its creation.
 */
#include "ui_win/test_rig.h"

#include "app/ui_strings.h"
#include "desktop/control_ids.h"
#include "ui_win/dialog_hooks.h"
#include "ui_win/main_dlg.h"
#include "ui_win/message_boxes.h"
#include "ui_win/resource_ids.h"
#include "workflow/desktop_exit_codes.h"
#include "workflow/updater_controller.h"

namespace tbr::win {

namespace {

CMainDlg* g_dialog = nullptr;
bool g_started = false;
constexpr UINT kPollMillis = 10;

// The unattended user looks at the window now and then, as a person would.
void CALLBACK LookAtTheWindow(HWND, UINT, UINT_PTR, DWORD) {
  CMainDlg& dialog = *g_dialog;
  UpdaterController& controller = dialog.controller();
  if (!g_started && controller.State() == DialogState::kReady && dialog.statusId() == kTextReady &&
      !controller.InstalledVersion(1).empty()) {
    // Set before the click, since SendMessageW returns only after the click is handled and a tick
    // during that time must not press Start again.
    g_started = true;
    SendMessageW(GetDlgItem(dialog.Window(), kIdStart), BM_CLICK, 0, 0);
  } else if (controller.State() == DialogState::kFinished) {
    dialog.PostQuit(controller.LastResult() == 0 ? kExitUpdated : kExitUpdateFailed);
  }
}

}  // namespace

void PrepareUnattended(const RigSettings& settings) {
  if (!settings.exitAfterUpdate) {
    return;
  }
  SetDialogObserver([](HWND dialog, int templateId) {
    if (templateId == TBR_IDD_LICENSE) {
      CheckDlgButton(dialog, kIdDecline, BST_UNCHECKED);
      CheckDlgButton(dialog, kIdAccept, BST_CHECKED);
      // Posted and not sent, so that OK is handled after this observer has returned.
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
  });
  SetBoxAnswerer([](const BoxRequest&) { return IDOK; });
}

void StartUnattended(const RigSettings& settings, CMainDlg& dialog) {
  if (!settings.exitAfterUpdate) {
    return;
  }
  g_dialog = &dialog;
  // Without a window the ticks reach the callback through this thread's message loop, and the
  // dialog must exist as long as they come.
  SetTimer(nullptr, 0, kPollMillis, &LookAtTheWindow);
}

// Returns how many arguments were used, 0 for an option not known here. "--sim-units 4" stores "4"
// as text and gives 2; without the number it sets the error and gives 1.
std::size_t TakeRigOption(const std::vector<std::string>& args, std::size_t i,
                          RigSettings& settings, std::string& error) {
  if (args[i] == "--exit-after-update") {
    settings.exitAfterUpdate = true;
    return 1;
  }
  if (args[i] == "--sim-units") {
    if (i + 1 >= args.size()) {
      error = "--sim-units needs a number";
      return 1;
    }
    settings.units = args[i + 1];
    return 2;
  }
  if (args[i] != "--sim-faults") {
    return 0;
  }
  if (i + 1 >= args.size()) {
    error = "--sim-faults needs a fault plan";
    return 1;
  }
  settings.faults = args[i + 1];
  return 2;
}

const char* RigUsage() {
  return "  --sim-faults PLAN    a fault plan for the simulated device (with --simulate)\n"
         "  --exit-after-update  accept the license, press Start, accept what is asked and end\n"
         "                       once the update is done: 0 updated, 1 failed (with --simulate)\n"
         "  --sim-units N        N simulated units (1 to 16), each with its own id and memory\n";
}

}  // namespace tbr::win

#include <windows.h>

#include <atomic>
#include <csignal>

#include "cli/console_control.h"
#include "cli/interrupt_watch.h"

namespace tbr::cli {
namespace {

// Never reset: a Ctrl+C before the first check must not be lost.
// Each kind has its own count; g_interrupts is all of them.
std::atomic<int> g_interrupts{0};
std::atomic<int> g_ctrlCs{0};
std::atomic<int> g_breaks{0};
std::atomic<int> g_sessionEnds{0};
std::atomic<int> g_lastSignal{0};

}  // namespace

// Runs on a thread of its own that Windows starts. Ctrl+C and Ctrl+Break are counted
// instead of ending the process, as SIGINT is on Linux: an update must never be cut off
// halfway.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      g_lastSignal.store(SIGINT);
      g_ctrlCs.fetch_add(1);
      g_interrupts.fetch_add(1);
      return TRUE;
    case CTRL_BREAK_EVENT:
      g_lastSignal.store(SIGBREAK);
      g_breaks.fetch_add(1);
      g_interrupts.fetch_add(1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The closing console window or the shutdown cannot be refused: Windows ends the
      // process as soon as this returns, or after its own wait (a few seconds) if it does
      // not. Counted as SIGTERM, it ends the program at once while nothing is being
      // written (the main thread sees the count); during a write this thread waits, so
      // the update has all the time Windows gives.
      g_lastSignal.store(SIGTERM);
      g_sessionEnds.fetch_add(1);
      g_interrupts.fetch_add(1);
      Sleep(INFINITE);
      return TRUE;
    case CTRL_LOGOFF_EVENT:
      // Only a program without a session of its own (a service) sees it, for any user's
      // logoff: it says nothing about this program.
      return TRUE;
    default:
      return FALSE;
  }
}

InterruptWatch::InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

int InterruptWatch::Count() const {
  return g_interrupts.load();
}

int InterruptWatch::LastSignal() const {
  return g_lastSignal.load();
}

// Ctrl+C counts as SIGINT, Ctrl+Break as SIGBREAK; a closing console window and a
// shutdown as SIGTERM.
int InterruptWatch::CountOf(int number) const {
  switch (number) {
    case SIGINT:
      return g_ctrlCs.load();
    case SIGBREAK:
      return g_breaks.load();
    case SIGTERM:
      return g_sessionEnds.load();
    default:
      return 0;
  }
}

const char* SignalName(int number) {
  switch (number) {
    case SIGINT:
    case SIGBREAK:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal";
  }
}

const char* SignalText(int number) {
  switch (number) {
    case SIGINT:
      return "Ctrl+C";
    case SIGBREAK:
      return "Ctrl+Break";
    case SIGTERM:
      return "Close or shutdown";
    default:
      return SignalName(number);
  }
}

}  // namespace tbr::cli

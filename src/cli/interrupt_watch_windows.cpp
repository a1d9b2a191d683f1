#include <windows.h>

#include <atomic>
#include <csignal>

#include "cli/interrupt_watch.h"

namespace tbr::cli {
namespace {

// Never reset: a Ctrl+C before the first check must not be lost.
std::atomic<int> g_interrupts{0};
std::atomic<int> g_lastSignal{0};

// Runs on a thread of its own that Windows starts. Ctrl+C and Ctrl+Break are counted
// instead of ending the process, as SIGINT is on Linux: an update must never be cut off
// halfway. A closing console window cannot be refused; it is left to the default.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    g_lastSignal.store(SIGINT);
    g_interrupts.fetch_add(1);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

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

// Ctrl+C and Ctrl+Break both count as SIGINT, the one the watch sees on Windows.
int InterruptWatch::CountOf(int number) const {
  return number == SIGINT ? g_interrupts.load() : 0;
}

const char* SignalName(int number) {
  return number == SIGINT ? "SIGINT" : "signal";
}

}  // namespace tbr::cli

/*
 * Replaces the actions of the watched signals with one handler that only touches lock-free
 * atomics, which the accessors read from normal code. The actions found at construction are kept
 * and put back by the destructor, while the counts live on in globals.
 */
#include "cli/interrupt_watch.h"

#include <signal.h>

#include <atomic>

namespace tbr::cli {
namespace {

// One index ties kWatchedSignals, g_counts and g_previous together, so all three have this length.
constexpr int kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];

// Never reset: a signal before the first check must not be lost.
std::atomic<int> g_signals{0};
std::atomic<int> g_lastSignal{0};
std::atomic<int> g_counts[kWatchedCount] = {};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

struct sigaction g_previous[kWatchedCount] {};
struct sigaction g_previousPipe {};

int IndexOf(int number) {
  for (int i = 0; i < kWatchedCount; ++i) {
    if (kWatchedSignals[i] == number)
      return i;
  }
  return -1;
}

// The total is raised last: a thread that sees Count() grow finds the signal's own count and
// number already stored.
extern "C" void OnSignal(int number) {
  const int index = IndexOf(number);
  if (index >= 0)
    g_counts[index].fetch_add(1);
  g_lastSignal.store(number);
  g_signals.fetch_add(1);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Blocks the other watched signals while the handler runs, so on one thread they cannot nest
  // inside it.
  for (int number : kWatchedSignals)
    sigaddset(&action.sa_mask, number);
  // No SA_RESTART: a waiting poll or read may return EINTR, which ReadAnswerLine takes as a reason
  // to check the count again.
  action.sa_flags = 0;
  for (int i = 0; i < kWatchedCount; ++i)
    sigaction(kWatchedSignals[i], &action, &g_previous[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g_previousPipe);
}

InterruptWatch::~InterruptWatch() {
  for (int i = 0; i < kWatchedCount; ++i)
    sigaction(kWatchedSignals[i], &g_previous[i], nullptr);
  sigaction(SIGPIPE, &g_previousPipe, nullptr);
}

int InterruptWatch::Count() const {
  return g_signals.load();
}

int InterruptWatch::LastSignal() const {
  return g_lastSignal.load();
}

int InterruptWatch::CountOf(int number) const {
  const int index = IndexOf(number);
  return index >= 0 ? g_counts[index].load() : 0;
}

const char* SignalName(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal";
  }
}

const char* SignalText(int number) {
  return SignalName(number);
}

}  // namespace tbr::cli

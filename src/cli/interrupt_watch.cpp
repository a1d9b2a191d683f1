/*
 * Counts SIGINT in a lock-free atomic for as long as the watch lives; the destructor puts back the
 * action saved by the constructor.
 */
#include "cli/interrupt_watch.h"

#include <signal.h>

#include <atomic>

namespace tbr::cli {
namespace {

std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

struct sigaction g_previous {};

extern "C" void OnInterrupt(int) {
  g_interrupts.fetch_add(1);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  g_interrupts.store(0);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART, a blocking read can end with EINTR when the signal comes.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &g_previous);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGINT, &g_previous, nullptr);
}

int InterruptWatch::Count() const {
  return g_interrupts.load();
}

}  // namespace tbr::cli

/*
 * Keeps three termination signals blocked and pending until sigwait takes one; the destructor must
 * run on the constructing thread, whose saved mask it restores.
 */
#include "sim/uhid_stop_signals.h"

#include <pthread.h>

namespace tbr::sim {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

StopSignals::~StopSignals() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::Wait() const {
  int signal = 0;
  sigwait(&signals_, &signal);
}

}  // namespace tbr::sim

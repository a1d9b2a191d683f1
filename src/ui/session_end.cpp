/*
 * Carries session signals from the handler to Qt through a pipe. The constructor opens the pipe,
 * publishes its write end in gWriteFd and installs the handlers; a notifier then wakes OnReadable,
 * which emits `received` for each byte. The destructor undoes this in reverse.
 */
#include "ui/session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace tbr {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The write end of the pipe, for the handler (which can reach nothing else).
volatile std::sig_atomic_t gWriteFd = -1;

extern "C" void OnSessionSignal(int signalNumber) {
  // The interrupted code may be about to read errno, which write can change.
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  // Non-blocking: with the pipe full, the signals already in it say enough.
  [[maybe_unused]] const ssize_t written = ::write(gWriteFd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

SessionEndSignals::SessionEndSignals(QObject* parent) : QObject(parent) {
  // gWriteFd also marks that an object exists. A second one keeps pipe_ at -1, so its destructor
  // leaves the first one's handlers alone.
  if (gWriteFd != -1 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  gWriteFd = pipe_[1];
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SessionEndSignals::OnReadable);

  struct sigaction action {};
  action.sa_handler = OnSessionSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed_ = true;
  for (const int signalNumber : kSignals) {
    installed_ = ::sigaction(signalNumber, &action, nullptr) == 0 && installed_;
  }
}

SessionEndSignals::~SessionEndSignals() {
  if (pipe_[1] == -1) {
    return;
  }
  // Handlers go before the descriptors, so a late signal cannot write to a closed one.
  for (const int signalNumber : kSignals) {
    std::signal(signalNumber, SIG_DFL);
  }
  gWriteFd = -1;
  delete notifier_;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void SessionEndSignals::EndBySignal(int signalNumber) {
  std::signal(signalNumber, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  // A blocked signal would stay pending and raise would return.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signalNumber);
  std::_Exit(128 + signalNumber);  // not reached: the default action ends the process
}

void SessionEndSignals::OnReadable() {
  unsigned char buffer[16];
  for (;;) {
    const ssize_t n = ::read(pipe_[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // An empty pipe gives -1 with EAGAIN, which ends the drain.
    if (n <= 0) {
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      emit received(buffer[i]);
    }
  }
}

}  // namespace tbr

#pragma once

#include <QObject>

class QSocketNotifier;

namespace tbr {

// SIGTERM and SIGHUP, the signals by which a session that ends (a logout, a shutdown, a
// closed terminal) asks the program to go. The handler only writes the signal's number
// to a pipe; the UI thread reads it there and decides, so nothing but that write runs in
// the handler. One object at a time; the signals get their default action back when it goes.
class SessionEndSignals : public QObject {
  Q_OBJECT

 public:
  explicit SessionEndSignals(QObject* parent = nullptr);
  ~SessionEndSignals() override;
  SessionEndSignals(const SessionEndSignals&) = delete;
  SessionEndSignals& operator=(const SessionEndSignals&) = delete;

  // False when the pipe or a handler could not be set up: the signals then keep their
  // usual effect.
  bool Installed() const { return installed_; }

  // Ends the process by `signalNumber` as if no handler had been installed.
  [[noreturn]] static void EndBySignal(int signalNumber);

 signals:
  // On the UI thread, once per signal received.
  void received(int signalNumber);

 private:
  void OnReadable();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
};

}  // namespace tbr

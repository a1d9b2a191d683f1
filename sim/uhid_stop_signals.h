#pragma once

#include <csignal>

namespace tbr::sim {

// SIGINT, SIGTERM and SIGHUP, blocked for the life of this object in the thread that
// creates it (and in the threads it starts afterwards), so that Wait takes them in an
// orderly way: the device is then unplugged before the program ends.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Returns when one of them arrives.
  void Wait() const;

 private:
  sigset_t signals_;
  sigset_t previous_;
};

}  // namespace tbr::sim

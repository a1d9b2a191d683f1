#pragma once

namespace tbr::cli {

// Catches SIGINT (Ctrl+C) for as long as it lives and counts it instead of ending the
// process: an update must never be cut off halfway. The handler is installed without
// SA_RESTART, so a blocking read of an answer returns early with EINTR.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Interrupts received since construction.
  int Count() const;
};

}  // namespace tbr::cli

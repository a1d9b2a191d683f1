#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/manual_reset_event.h"
#include "common/timing.h"

namespace tbr {

// One message in a worker's own queue.
struct ThreadMessage {
  std::uint32_t message = 0;
  std::intptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// Asks a worker's message loop to end.
inline constexpr std::uint32_t kThreadQuitMessage = 0x0012;

// Base of the worker threads. Start returns only after the worker has run
// OnThreadStart (which creates its message queue, so a message posted right after Start
// is kept); Stop asks the worker to end and waits at most its time-out.
//
// Lifetime: a worker that outlives Stop's time-out is abandoned, not killed, and it
// still runs code of this object. So the object must be owned by a std::shared_ptr
// (Start refuses otherwise) and the worker holds a reference to it until it returns:
// the owner may drop its reference after any Stop, and the object goes when the last
// of the two lets go, possibly on the worker itself. Start refuses while an abandoned
// worker still runs. Derived classes keep everything their worker touches alive the
// same way (shared references, or a lock that their shut-down takes).
class Thread : public std::enable_shared_from_this<Thread> {
 public:
  static constexpr std::size_t kMaxNameLength = 63;

  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // True when a worker now runs. Only priority 0 (normal) is supported. Must not be
  // called while a thread is held.
  bool Start(std::string_view name, int priority);
  // Always true; returns at once when no thread is held. Once it returns, no thread is
  // held, whether the worker ended or was abandoned at the time-out.
  bool Stop(Millis timeout);

  bool HoldsThread() const { return thread_.joinable(); }
  // True while a worker runs code of this object, an abandoned one included.
  bool IsWorkerAlive() const { return workerAlive_.load(); }
  const std::string& Name() const { return name_; }
  // The result of the last worker that ended (OnThreadStart's failure or Run's result).
  int ExitCode() const { return exitCode_.load(); }

  // Puts a message into the worker's queue; false when the queue does not exist (before
  // OnThreadStart or after the worker ended).
  bool PostThreadMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam);

 protected:
  Thread() = default;

  virtual int Run() = 0;
  // Clears the run flag.
  virtual void RequestStop();
  // Creates the worker's message queue; a result other than 0 ends the worker before Run.
  virtual int OnThreadStart();
  virtual void OnThreadExit() {}
  // Creates the system thread that runs `body`. Throws std::system_error when the system
  // gives no thread (as std::thread does); Start then returns false. Tests override it to
  // see that refusal without exhausting the machine.
  virtual std::thread SpawnSystemThread(std::function<void()> body);

  bool IsRunning() const { return runFlag_.load() == 1; }
  void ClearRunFlag() { runFlag_.store(0); }

  // Worker side of the queue. WaitForMessage returns true as soon as a message is
  // queued, false when the time-out passed first.
  bool WaitForMessage(Millis timeout);
  bool TakeMessage(ThreadMessage* message);

 private:
  void WorkerMain(std::shared_ptr<Thread> self);
  void OpenQueue();
  void CloseQueue();

  std::thread thread_;
  ManualResetEvent started_;
  ManualResetEvent finished_;
  std::atomic<int> runFlag_{0};
  std::atomic<bool> workerAlive_{false};
  std::atomic<int> exitCode_{0};
  std::string name_;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<ThreadMessage> queue_;
  bool queueOpen_ = false;
};

}  // namespace tbr

#include "workflow/thread.h"

#include <pthread.h>

#include <utility>

namespace tbr {

namespace {

// The kernel keeps 15 characters of a thread's name.
constexpr std::size_t kOsNameLength = 15;

}  // namespace

Thread::~Thread() {
  // A derived destructor has already stopped the worker. If the last reference went on
  // the worker itself, the handle refers to this very thread and cannot be joined.
  if (thread_.joinable())
    thread_.detach();
}

bool Thread::Start(std::string_view name, int priority) {
  if (thread_.joinable() || workerAlive_.load())
    return false;
  if (priority != 0)
    return false;
  std::shared_ptr<Thread> self = weak_from_this().lock();
  if (!self)
    return false;

  name_.assign(name.substr(0, kMaxNameLength));
  started_.Reset();
  finished_.Reset();
  runFlag_.store(1);
  workerAlive_.store(true);
  try {
    thread_ = SpawnSystemThread(
        [this, self = std::move(self)]() mutable { WorkerMain(std::move(self)); });
  } catch (...) {
    runFlag_.store(0);
    workerAlive_.store(false);
    return false;
  }
  started_.Wait();
  return true;
}

bool Thread::Stop(Millis timeout) {
  if (!thread_.joinable())
    return true;
  RequestStop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Called from the worker's own last reference: it is about to return anyway.
    thread_.detach();
  } else if (finished_.WaitFor(timeout)) {
    thread_.join();
  } else {
    // Abandoned: the worker holds its own reference to this object, so it can run on
    // safely; Start refuses until it has ended.
    thread_.detach();
  }
  thread_ = std::thread();
  return true;
}

std::thread Thread::SpawnSystemThread(std::function<void()> body) {
  return std::thread(std::move(body));
}

void Thread::RequestStop() {
  runFlag_.store(0);
}

int Thread::OnThreadStart() {
  OpenQueue();
  return 0;
}

void Thread::WorkerMain(std::shared_ptr<Thread> self) {
  // Held until the very end: if the owner has let go, the object is destroyed here.
  const std::shared_ptr<Thread> keepAlive = std::move(self);
  std::string osName = name_.substr(0, kOsNameLength);
  if (!osName.empty())
    pthread_setname_np(pthread_self(), osName.c_str());

  int result = OnThreadStart();
  started_.Set();
  if (result == 0)
    result = Run();
  OnThreadExit();
  CloseQueue();
  exitCode_.store(result);
  finished_.Set();
  workerAlive_.store(false);
}

bool Thread::PostThreadMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
  {
    std::lock_guard lock(queueMutex_);
    if (!queueOpen_)
      return false;
    queue_.push_back(ThreadMessage{message, wParam, lParam});
  }
  queueChanged_.notify_all();
  return true;
}

bool Thread::WaitForMessage(Millis timeout) {
  std::unique_lock lock(queueMutex_);
  return queueChanged_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
}

bool Thread::TakeMessage(ThreadMessage* message) {
  std::lock_guard lock(queueMutex_);
  if (queue_.empty())
    return false;
  *message = queue_.front();
  queue_.pop_front();
  return true;
}

void Thread::OpenQueue() {
  std::lock_guard lock(queueMutex_);
  queueOpen_ = true;
}

void Thread::CloseQueue() {
  std::lock_guard lock(queueMutex_);
  queueOpen_ = false;
  queue_.clear();
}

}  // namespace tbr

#include "workflow/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <system_error>

#include "common/manual_reset_event.h"

namespace tbr {
namespace {

constexpr Millis kLongWait{5000};  // only reached when a test fails

// A worker whose steps the test controls: OnThreadStart's result, whether Run waits for
// the test's release, and what it saw.
class ProbeThread : public Thread {
 public:
  struct Shared {
    ManualResetEvent release;
    ManualResetEvent destroyed;
    ManualResetEvent runEntered;
    std::atomic<int> requestStops{0};
    std::atomic<int> runs{0};
    std::atomic<std::uint32_t> firstMessage{0};
    std::atomic<bool> refuseSystemThread{false};  // as a system out of threads would
  };

  ProbeThread(std::shared_ptr<Shared> shared, int startResult, bool waitForRelease)
      : shared_(std::move(shared)), startResult_(startResult), waitForRelease_(waitForRelease) {}
  ~ProbeThread() override {
    Stop(kLongWait);
    shared_->destroyed.Set();
  }

  using Thread::PostThreadMessage;

 protected:
  std::thread SpawnSystemThread(std::function<void()> body) override {
    if (shared_->refuseSystemThread)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return Thread::SpawnSystemThread(std::move(body));
  }
  int OnThreadStart() override {
    const int base = Thread::OnThreadStart();
    return startResult_ != 0 ? startResult_ : base;
  }
  void RequestStop() override {
    shared_->requestStops++;
    Thread::RequestStop();
  }
  int Run() override {
    shared_->runs++;
    shared_->runEntered.Set();
    if (waitForRelease_) {
      // Ignores the stop request on purpose, like a worker stuck in a long command.
      shared_->release.Wait();
      counter_ += 1;  // touches the object after its owner gave up on it
      return 7;
    }
    while (IsRunning()) {
      if (WaitForMessage(Millis{1})) {
        ThreadMessage message;
        while (TakeMessage(&message)) {
          if (shared_->firstMessage.load() == 0)
            shared_->firstMessage = message.message;
        }
      }
    }
    return 0;
  }

 private:
  std::shared_ptr<Shared> shared_;
  int startResult_;
  bool waitForRelease_;
  int counter_ = 0;
};

struct ThreadTest : ::testing::Test {
  std::shared_ptr<ProbeThread::Shared> shared = std::make_shared<ProbeThread::Shared>();
  std::shared_ptr<ProbeThread> Make(int startResult = 0, bool waitForRelease = false) {
    return std::make_shared<ProbeThread>(shared, startResult, waitForRelease);
  }
};

TEST_F(ThreadTest, StopWithoutStartReturnsAtOnceAndCallsNothing) {
  auto thread = Make();
  EXPECT_TRUE(thread->Stop(kLongWait));
  EXPECT_EQ(shared->requestStops.load(), 0);
  EXPECT_FALSE(thread->HoldsThread());
}

TEST_F(ThreadTest, NameIsCutTo63CharactersAndTheThreadCanBeStartedAgain) {
  auto thread = Make();
  const std::string longName(70, 'n');
  ASSERT_TRUE(thread->Start(longName, 0));
  EXPECT_EQ(thread->Name(), std::string(63, 'n'));
  EXPECT_TRUE(thread->HoldsThread());
  EXPECT_FALSE(thread->Start("again", 0)) << "a held thread refuses a second start";
  thread->Stop(kLongWait);
  EXPECT_FALSE(thread->HoldsThread());
  EXPECT_FALSE(thread->IsWorkerAlive());
  ASSERT_TRUE(thread->Start("again", 0));
  thread->Stop(kLongWait);
  EXPECT_EQ(shared->runs.load(), 2);
}

TEST_F(ThreadTest, FailedThreadStartStillStartsButSkipsRun) {
  auto thread = Make(/*startResult=*/5);
  EXPECT_TRUE(thread->Start("start fails", 0));
  thread->Stop(kLongWait);
  EXPECT_EQ(shared->runs.load(), 0);
  EXPECT_EQ(thread->ExitCode(), 5);
}

TEST_F(ThreadTest, RefusedSystemThreadFailsTheStartAndLeavesItPossibleLater) {
  auto thread = Make();
  shared->refuseSystemThread = true;
  EXPECT_FALSE(thread->Start("refused", 0));
  EXPECT_FALSE(thread->HoldsThread());
  EXPECT_FALSE(thread->IsWorkerAlive());
  EXPECT_FALSE(thread->PostThreadMessage(0x400, 0, 0));
  EXPECT_TRUE(thread->Stop(kLongWait));
  EXPECT_EQ(shared->runs.load(), 0);

  shared->refuseSystemThread = false;
  ASSERT_TRUE(thread->Start("granted", 0));
  ASSERT_TRUE(shared->runEntered.WaitFor(kLongWait));
  EXPECT_TRUE(thread->Stop(kLongWait));
  EXPECT_EQ(shared->runs.load(), 1);
}

TEST_F(ThreadTest, MessagePostedRightAfterStartIsReceived) {
  auto thread = Make();
  ASSERT_TRUE(thread->Start("queue", 0));
  EXPECT_TRUE(thread->PostThreadMessage(0x0401, 0, 0));
  // Run ends only after it drained what was queued before the stop request.
  while (shared->firstMessage.load() == 0)
    std::this_thread::yield();
  thread->Stop(kLongWait);
  EXPECT_EQ(shared->firstMessage.load(), 0x0401u);
  EXPECT_FALSE(thread->PostThreadMessage(0x0402, 0, 0)) << "no queue once the worker ended";
}

TEST_F(ThreadTest, UnsupportedPriorityOrAnUnsharedObjectDoNotStart) {
  auto thread = Make();
  EXPECT_FALSE(thread->Start("priority", 2));
  EXPECT_FALSE(thread->HoldsThread());
  ProbeThread onStack(shared, 0, false);
  EXPECT_FALSE(onStack.Start("unowned", 0)) << "an abandoned worker could outlive it";
}

// The owner stops a worker that does not end, then lets go of the object. The worker
// keeps the object alive until it returns; ASan reports any use after free here.
TEST_F(ThreadTest, WorkerThatNeverEndsIsAbandonedWithoutUseAfterFree) {
  auto thread = Make(0, /*waitForRelease=*/true);
  ASSERT_TRUE(thread->Start("stuck", 0));
  shared->runEntered.Wait();
  EXPECT_TRUE(thread->Stop(Millis{1}));
  EXPECT_FALSE(thread->HoldsThread());
  EXPECT_TRUE(thread->IsWorkerAlive());
  EXPECT_FALSE(thread->Start("restart", 0)) << "never two workers on one object";

  std::weak_ptr<ProbeThread> watch = thread;
  thread.reset();
  EXPECT_FALSE(watch.expired()) << "the abandoned worker still holds the object";
  EXPECT_FALSE(shared->destroyed.IsSet());

  shared->release.Set();
  EXPECT_TRUE(shared->destroyed.WaitFor(kLongWait)) << "the last reference ends it";
}

}  // namespace
}  // namespace tbr

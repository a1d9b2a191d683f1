/*
 * Checks that messages posted through a QtMessageSink on a worker thread wait in the receiver's Qt
 * event queue until the main thread flushes it; Receiver records each message with the thread it
 * arrived on, and the test compares that record before and after the flush.
 */
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include "ui/app_message_event.h"

namespace tbr {
namespace {

class Receiver : public QObject {
 public:
  struct Seen {
    std::uint32_t message;
    std::intptr_t wParam;
    std::intptr_t lParam;
    bool onUiThread;
  };
  std::vector<Seen> seen;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == AppMessageEvent::EventType()) {
      const auto* m = static_cast<AppMessageEvent*>(event);
      seen.push_back({m->message(), m->wParam(), m->lParam(),
                      QThread::currentThread() == QCoreApplication::instance()->thread()});
      return true;
    }
    return QObject::event(event);
  }
};

// Posts from a worker thread arrive later on the UI thread, in order, never inside Post.
TEST(QtMessageSinkTest, DeliversPostsFromAnyThreadOnTheUiThreadInOrder) {
  Receiver receiver;
  QtMessageSink sink(&receiver);
  std::thread worker([&] {
    sink.Post(kMsgDeviceState, 1, 0);
    sink.Post(kMsgUpdateFinished, -15, 7);
  });
  worker.join();
  // The join has completed both posts, so an empty list here means Post only queued them.
  EXPECT_TRUE(receiver.seen.empty());
  // No event loop runs in this test, so the queue has to be flushed by hand.
  QCoreApplication::sendPostedEvents(&receiver);
  ASSERT_EQ(receiver.seen.size(), 2u);
  EXPECT_EQ(receiver.seen[0].message, kMsgDeviceState);
  EXPECT_EQ(receiver.seen[0].wParam, 1);
  EXPECT_EQ(receiver.seen[1].message, kMsgUpdateFinished);
  EXPECT_EQ(receiver.seen[1].wParam, -15);
  EXPECT_EQ(receiver.seen[1].lParam, 7);
  EXPECT_TRUE(receiver.seen[0].onUiThread && receiver.seen[1].onUiThread);
}

}  // namespace
}  // namespace tbr

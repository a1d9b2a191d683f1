#pragma once

#include <cstdint>

#include <QEvent>

#include "common/message_sink.h"

class QObject;

namespace tbr {

// One application message (0x8001..0x8006) as a Qt event.
class AppMessageEvent : public QEvent {
 public:
  AppMessageEvent(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
      : QEvent(EventType()), message_(message), wParam_(wParam), lParam_(lParam) {}

  static QEvent::Type EventType();

  std::uint32_t message() const { return message_; }
  std::intptr_t wParam() const { return wParam_; }
  std::intptr_t lParam() const { return lParam_; }

 private:
  std::uint32_t message_;
  std::intptr_t wParam_;
  std::intptr_t lParam_;
};

// The MessageSink of the desktop application: Post, from any thread, queues the message
// as an event for `receiver` on the receiver's (UI) thread and returns at once. The
// receiver must outlive every thread that can post through this sink; the dialogs that
// receive these messages own the threads that post them.
class QtMessageSink : public MessageSink {
 public:
  explicit QtMessageSink(QObject* receiver) : receiver_(receiver) {}
  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

 private:
  QObject* receiver_;
};

}  // namespace tbr

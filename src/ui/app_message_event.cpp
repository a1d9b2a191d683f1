#include "ui/app_message_event.h"

#include <QCoreApplication>

namespace tbr {

QEvent::Type AppMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void QtMessageSink::Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
  // postEvent is thread-safe and takes ownership of the event.
  QCoreApplication::postEvent(receiver_, new AppMessageEvent(message, wParam, lParam));
}

}  // namespace tbr

/*
 * Carries a message to a QObject as a queued event: Post wraps the three values in a
 * WindowMessageEvent, delivered later on the receiver's thread.
 */
#include "ui/qt_message_target.h"

#include <QCoreApplication>
#include <memory>

namespace quorvel {

WindowMessageEvent::WindowMessageEvent(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
    : QEvent(EventType()), message(message), wparam(wparam), lparam(lparam) {}

QEvent::Type WindowMessageEvent::EventType() {
  // Registered once, so every event carries the same type for receivers to compare.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void QtMessageTarget::Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  // The event queue takes ownership.
  QCoreApplication::postEvent(receiver_, std::make_unique<WindowMessageEvent>(message, wparam, lparam).release());
}

}  // namespace quorvel

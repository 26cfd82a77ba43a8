// The workers' window handle in Qt: posting a message posts an event to the
// window, which handles it on its own thread.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>

#include "platform/window_message.h"

namespace quorvel {

class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  static QEvent::Type EventType();

  const std::uint32_t message;
  const std::uintptr_t wparam;
  const std::intptr_t lparam;
};

class QtMessageTarget : public MessageTarget {
 public:
  // The receiver must outlive every worker that holds this target.
  explicit QtMessageTarget(QObject* receiver) : receiver_(receiver) {}
  // Thread-safe and never blocks.
  void Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

 private:
  QObject* const receiver_;
};

}  // namespace quorvel

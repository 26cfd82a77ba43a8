/*
 * Routes two failure sources, operations and the stack, into one Qt event aimed at a single
 * window, which carries no data beyond its type.
 */
#include "ui/service_failure_event.h"

#include <QCoreApplication>
#include <memory>

#include "browse/operation_failure.h"
#include "mdnsbackend/stack_failure.h"

namespace quorvel {

// Registered on the first call and kept, so later calls compare against the same number.
QEvent::Type ServiceFailureEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void PostServiceFailuresTo(QObject* window) {
  const QEvent::Type type = ServiceFailureEventType();
  const auto post_failure = [window, type] {
    // The event queue owns a posted event and deletes it after delivery, hence the release.
    QCoreApplication::postEvent(window, std::make_unique<QEvent>(type).release());
  };
  SetOperationFailureHandler(post_failure);
  SetStackFailureHandler(post_failure);
}

void StopPostingServiceFailures() {
  SetOperationFailureHandler({});
  SetStackFailureHandler({});
}

}  // namespace quorvel

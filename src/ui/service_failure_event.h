// A worker that cannot start its operation, or a stack that cannot listen,
// tells the window: an event posted to it from whichever thread failed, and
// handled on the window's own.
#pragma once

#include <QEvent>

class QObject;

namespace quorvel {

QEvent::Type ServiceFailureEventType();

// From now on both kinds of failure post the event to `window`.
void PostServiceFailuresTo(QObject* window);
// No more posts: before the window goes.
void StopPostingServiceFailures();

}  // namespace quorvel

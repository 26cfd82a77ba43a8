// How long a window test waits for what must come, and the loops that wait:
// generous, so that a hang fails the test instead of blocking it; nothing is
// timed by them.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace quorvel::testing {

inline constexpr int kHangGuardMs = 30000;
// For a window that runs the real stack or waits on a peer process.
inline constexpr int kPeerHangGuardMs = 60000;

// Runs the application's loop until something quits it; false when the
// guard ran out and quit it.
inline bool RunLoopUntilQuit(int guard_ms = kHangGuardMs) {
  bool timed_out = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timed_out] {
    timed_out = true;
    QCoreApplication::quit();
  });
  guard.start(guard_ms);
  QApplication::exec();
  return !timed_out;
}

// Processes events until `done` holds; false when the guard ran out.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int guard_ms = kHangGuardMs) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > guard_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace quorvel::testing

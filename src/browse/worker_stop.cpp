/*
 * Changes the stop mark and the running flag under one lock, and uses the wake handle to end
 * waits.
 */
#include "browse/worker_stop.h"

namespace quorvel {

void WorkerStop::Request() {
  {
    std::lock_guard guard(lock_);
    requested_.store(true);
    running.store(false);
  }
  wake_.Signal();
}

bool WorkerStop::Rearm() {
  std::lock_guard guard(lock_);
  if (requested_.load()) return false;
  running.store(true);
  return true;
}

void WorkerStop::TakeNudges() {
  std::lock_guard guard(lock_);
  if (!requested_.load()) wake_.Clear();
}

bool WorkerStop::SleepUnlessStopped(int ms) const {
  if (requested_.load()) return true;
  const int fd = wake_.Fd();
  bool ready = false;
  platform::WaitReadable(&fd, &ready, 1, ms);
  // The mark decides, since a nudge ends the wait too and must not count as a stop.
  return requested_.load();
}

}  // namespace quorvel

/*
 * A mutex-guarded flag carries the signal between threads, so several Sets before a wait release
 * only one.
 */
#include "platform/auto_reset_event.h"

namespace quorvel::platform {

void AutoResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate absorbs spurious wake-ups and catches a Set made before the wait.
  if (!changed_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

}  // namespace quorvel::platform

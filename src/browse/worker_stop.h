// How a worker thread is stopped: a mark that, once set, stays set; the
// running flag its pumps watch; and the wake handle that ends their wait at
// once, so a sleeping worker costs nothing and stops without delay.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/poll.h"

namespace quorvel {

class WorkerStop {
 public:
  // The flag the pumps run on. A reply may clear it to end a phase early;
  // only Request() marks a stop.
  std::atomic<bool> running{true};

  // Marks the stop, clears the running flag and wakes the pumps. Any thread.
  void Request();
  bool Requested() const { return requested_.load(); }
  // Sets the running flag again unless a stop was requested; a request
  // cannot fall between the test and the setting. False when it was.
  bool Rearm();
  // Waits up to ms for a stop request; true when one came.
  bool SleepUnlessStopped(int ms) const;
  // Ends the pumps' wait without a stop: the worker looks at its work again.
  // Only for a worker that calls TakeNudges before each look.
  void Nudge() { wake_.Signal(); }
  // Before a look: clears the nudges so far, never a stop request's signal.
  void TakeNudges();

  const platform::WakeHandle* Handle() const { return &wake_; }

 private:
  std::mutex lock_;
  std::atomic<bool> requested_{false};
  platform::WakeHandle wake_;
};

}  // namespace quorvel

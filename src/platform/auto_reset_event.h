// An auto-reset event: Set() leaves it signalled until one wait consumes the
// signal; Reset() clears a signal nobody consumed. Not signalled at creation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel::platform {

class AutoResetEvent {
 public:
  void Set();
  void Reset();
  // True when released by a signal (which the wait consumes), false on time-out.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace quorvel::platform

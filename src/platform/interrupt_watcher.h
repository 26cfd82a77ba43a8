// Turns an interrupt (Ctrl-C) or a termination request into a call on a
// thread of the watcher's own, so the rest of the program never runs inside a
// signal handler and its waits are never cut short.
#pragma once

#include <functional>
#include <memory>

namespace quorvel::platform {

class InterruptWatcher {
 public:
  // Create it on the main thread before any other thread is started: threads
  // started later inherit the blocked signals, which stay blocked afterwards.
  explicit InterruptWatcher(std::function<void()> on_interrupt);
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::platform

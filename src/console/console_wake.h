// What wakes the console browser's loop on the main thread: a worker's post
// (the console is the workers' window), an interrupt, or a deadline; and the
// wait for the end of a burst of posts, after which --watch writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/window_message.h"

namespace quorvel {

class ConsoleTarget : public MessageTarget {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Woken { kPosted, kInterrupted, kTimedOut };

  void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override;
  void Interrupt();
  // Waits for a post, an interrupt or the deadline.
  Woken Wait(Clock::time_point until);
  // After a post: waits until the posts pause or the burst has lasted its
  // longest, calling on_post for each further post; true when interrupted.
  bool SettleBurst(const std::function<void()>& on_post);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool posted_ = false;
  bool interrupted_ = false;
};

}  // namespace quorvel

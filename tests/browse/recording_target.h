// A message target that records what the workers post, for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/window_message.h"

namespace quorvel::testing {

// Workers post from their own threads while a test reads from another, so one mutex guards both
// the message list and the parameter flag. Each post wakes the waiters, which lets a test block
// until an expected count is reached. Messages are only appended, so the count never falls.
class RecordingTarget : public MessageTarget {
 public:
  void Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      messages_.push_back(message);
      // Stays set once any post carried a nonzero parameter.
      if (wparam != 0 || lparam != 0) nonzero_params_ = true;
    }
    changed_.notify_all();
  }
  int Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(messages_.size());
  }
  bool NonZeroParams() {
    std::lock_guard<std::mutex> guard(mutex_);
    return nonzero_params_;
  }
  // Bounded wait until at least n messages were posted.
  bool WaitCount(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, limit, [&] { return static_cast<int>(messages_.size()) >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> messages_;
  bool nonzero_params_ = false;
};

}  // namespace quorvel::testing

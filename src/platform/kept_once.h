// The first of something that a thread reports and a front-end takes, once
// per run: a failure a worker met, the reason a stack cannot listen. The
// reporting thread keeps it and runs the front-end's handler, which only
// wakes the front-end's own thread; that thread takes it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvel::platform {

template <typename T>
class KeptOnce {
 public:
  using Handler = std::function<void()>;

  // Keeps `value` unless something was kept before; true when it was kept.
  bool Keep(T value) {
    std::lock_guard guard(lock_);
    if (value_) return false;
    value_ = std::move(value);
    // Under the lock, so that a handler being replaced is never called afterwards.
    if (handler_) handler_();
    return true;
  }
  // The kept value, handed out once; nothing before and after.
  std::optional<T> Take() {
    std::lock_guard guard(lock_);
    if (!value_ || taken_) return std::nullopt;
    taken_ = true;
    return value_;
  }
  bool Kept() const {
    std::lock_guard guard(lock_);
    return value_.has_value();
  }
  // Installing an empty handler removes it; the previous one is returned.
  // Once this returns, the previous handler is not running and will not run again.
  Handler SetHandler(Handler handler) {
    std::lock_guard guard(lock_);
    return std::exchange(handler_, std::move(handler));
  }
  // Forgets what was kept (tests).
  void Reset() {
    std::lock_guard guard(lock_);
    value_.reset();
    taken_ = false;
  }

 private:
  mutable std::mutex lock_;
  std::optional<T> value_;
  bool taken_ = false;
  Handler handler_;
};

}  // namespace quorvel::platform

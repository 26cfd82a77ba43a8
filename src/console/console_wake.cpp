#include "console/console_wake.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {
// --watch writes a burst of changes to instances (a host announcing its
// addresses one datagram at a time) once it has been quiet this long: the
// replies to one datagram come within a few milliseconds...
constexpr auto kBurstQuiet = std::chrono::milliseconds(25);
// ...and at least this often while it lasts.
constexpr auto kBurstLongest = std::chrono::milliseconds(1000);
}  // namespace

void ConsoleTarget::Post(std::uint32_t, std::uintptr_t, std::intptr_t) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    posted_ = true;
  }
  wake_.notify_one();
}

void ConsoleTarget::Interrupt() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    interrupted_ = true;
  }
  wake_.notify_one();
}

ConsoleTarget::Woken ConsoleTarget::Wait(Clock::time_point until) {
  std::unique_lock<std::mutex> guard(mutex_);
  wake_.wait_until(guard, until, [this] { return posted_ || interrupted_; });
  const bool posted = std::exchange(posted_, false);
  if (interrupted_) return Woken::kInterrupted;
  return posted ? Woken::kPosted : Woken::kTimedOut;
}

bool ConsoleTarget::SettleBurst(const std::function<void()>& on_post) {
  const auto first = Clock::now();
  for (;;) {
    const auto until = std::min(Clock::now() + kBurstQuiet, first + kBurstLongest);
    const Woken woken = Wait(until);
    if (woken == Woken::kInterrupted) return true;
    if (woken == Woken::kTimedOut || Clock::now() >= first + kBurstLongest) return false;
    on_post();
  }
}

}  // namespace quorvel

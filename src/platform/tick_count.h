// The monotonic clock, the one every timer of the program reads: a wall-clock
// step (NTP, the user) moves none of them. The millisecond tick counter is a
// 32-bit count that wraps, so callers compare differences, never values.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace quorvel::platform {

// Microseconds on the monotonic clock, never wrapping.
inline std::int64_t MonotonicUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds on the monotonic clock, never wrapping.
inline std::int64_t MonotonicMs() { return MonotonicUs() / 1000; }

// Whole milliseconds from now until `deadline` on the monotonic clock; 0 once
// it has passed. Fits a poll timeout.
inline int MsUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
}

inline std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(MonotonicMs()); }

}  // namespace quorvel::platform

// The monotonic clock, the one every timer of the program reads: a wall-clock
// step (NTP, the user) moves none of them. The millisecond tick counter is a
// 32-bit count that wraps, so callers compare differences, never values.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel::platform {

// Microseconds on the monotonic clock, never wrapping.
inline std::int64_t MonotonicUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds on the monotonic clock, never wrapping.
inline std::int64_t MonotonicMs() { return MonotonicUs() / 1000; }

inline std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(MonotonicMs()); }

}  // namespace quorvel::platform

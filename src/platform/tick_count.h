// The millisecond tick counter: a 32-bit count that wraps, so callers compare
// differences, never values; and the monotonic milliseconds that do not wrap.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel::platform {

inline std::uint32_t GetTickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Milliseconds on the monotonic clock, never wrapping.
inline std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace quorvel::platform

/*
 * Computes a back-off pause by repeated doubling up to a cap.
 */
#include "browse/operation_retry.h"

#include <algorithm>

namespace quorvel {

namespace {
constexpr std::int64_t kFirstRetryMs = 1000;
constexpr std::int64_t kLongestRetryMs = 30000;
}  // namespace

std::int64_t RetryWaitMs(std::uint32_t failures) {
  std::int64_t wait = kFirstRetryMs;
  // Doubling stops at the cap, so a huge count cannot overflow: 6 failures reach 32000, returned
  // as 30000.
  for (std::uint32_t n = 1; n < failures && wait < kLongestRetryMs; ++n) wait *= 2;
  return std::min(wait, kLongestRetryMs);
}

}  // namespace quorvel

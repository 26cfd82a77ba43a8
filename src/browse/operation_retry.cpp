#include "browse/operation_retry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "browse/operation_failure.h"
#include "browse/worker_limits.h"

namespace quorvel {

namespace {

constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;
// While the back-end refuses, one start is tried per turn of this length.
constexpr std::int64_t kTurnMs = 1000;

// 0 while the back-end takes operations; else when the next turn begins.
std::atomic<std::int64_t> refusing_until{0};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True when this worker may ask now: the back-end takes operations, or a
// turn has come and this worker claimed it.
bool MayAsk() {
  std::int64_t until = refusing_until.load();
  if (until == 0) return true;
  const std::int64_t now = NowMs();
  return now >= until && refusing_until.compare_exchange_strong(until, now + kTurnMs);
}

}  // namespace

std::int64_t RetryWaitMs(std::uint32_t failures) {
  std::int64_t wait = kFirstRetryMs;
  for (std::uint32_t n = 1; n < failures && wait < kLongestRetryMs; ++n) wait *= 2;
  return std::min<std::int64_t>(wait, kLongestRetryMs);
}

bool StartOperationWithRetry(const WorkerStop& stop, const std::function<DNSServiceErrorType()>& start) {
  for (std::uint32_t failures = 1;; ++failures) {
    if (MayAsk()) {
      const DNSServiceErrorType started = start();
      if (started == kDNSServiceErr_NoError) {
        refusing_until.store(0);
        return true;
      }
      ReportOperationFailure(started);
      if (started == kDNSServiceErr_BadParam) return false;
      NoteLimitReached(WorkerLimit::kOperations);
      refusing_until.store(NowMs() + kTurnMs);
    }
    if (stop.SleepUnlessStopped(static_cast<int>(RetryWaitMs(failures)))) return false;
  }
}

}  // namespace quorvel

#include "browse/worker_thread.h"

#include <atomic>
#include <system_error>

#include "browse/worker_limits.h"

namespace quorvel {

namespace {
std::atomic<int> refusals_for_tests{0};
}

bool StartWorkerThread(std::thread& thread, std::function<void()> body) {
  try {
    if (refusals_for_tests.load() > 0 && refusals_for_tests.fetch_sub(1) > 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    NoteLimitReached(WorkerLimit::kThreads);
    return false;
  }
}

void FailNextThreadStartsForTests(int count) { refusals_for_tests.store(count); }

}  // namespace quorvel

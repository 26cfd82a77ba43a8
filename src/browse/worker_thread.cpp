/*
 * Starts a thread around a wrapper that turns an escaping exception into a debug line, and turns a
 * refused start into false plus a noted limit.
 */
#include "browse/worker_thread.h"

#include <atomic>
#include <exception>
#include <system_error>

#include "browse/worker_limits.h"
#include "platform/debug_output.h"

namespace quorvel {

namespace {

std::atomic<int> refusals_for_tests{0};

// A worker's thread never takes the program down; what ended it is said.
void RunReporting(const std::string& worker, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    platform::OutputDebugString(worker + " ended: " + e.what());
  } catch (...) {
    platform::OutputDebugString(worker + " ended on an unknown error");
  }
}

}  // namespace

bool StartWorkerThread(std::thread& thread, std::string worker, std::function<void()> body) {
  try {
    // The second test settles a race: of two starts that both read 1, one takes it and fails, the
    // other gets 0 and goes on.
    if (refusals_for_tests.load() > 0 && refusals_for_tests.fetch_sub(1) > 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    // The caller's thread must not be joinable here: assigning over a running one calls
    // std::terminate.
    thread = std::thread([worker = std::move(worker), body = std::move(body)] { RunReporting(worker, body); });
    return true;
  } catch (const std::system_error&) {
    NoteLimitReached(WorkerLimit::kThreads);
    return false;
  }
}

void FailNextThreadStartsForTests(int count) { refusals_for_tests.store(count); }

}  // namespace quorvel

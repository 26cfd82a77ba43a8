// Starting a worker's thread. At the process's thread limit the system
// refuses; that must never end the program: the start reports false (and the
// limit, once) and the caller tries again later.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "browse/worker_limits.h"

namespace quorvel {

// Starts the thread; `worker` names it in the debug line that says what ended
// it, should its body end on an exception.
bool StartWorkerThread(std::thread& thread, std::string worker, std::function<void()> body);

// Makes a worker and starts its thread; null when the system refused the
// thread or the descriptor of the worker's stop handle (said once, naming
// the limit). The owner then stays empty and the program goes on.
template <typename Worker, typename... Args>
std::unique_ptr<Worker> StartWorker(Args&&... args) {
  try {
    auto worker = std::make_unique<Worker>(std::forward<Args>(args)...);
    if (worker->Start()) return worker;
  } catch (const std::system_error&) {
    NoteLimitReached(WorkerLimit::kDescriptors);
  }
  return nullptr;
}

// For tests: the next `count` starts fail as if the system had refused them.
void FailNextThreadStartsForTests(int count);

}  // namespace quorvel

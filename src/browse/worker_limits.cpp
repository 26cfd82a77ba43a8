#include "browse/worker_limits.h"

#include <mutex>

namespace quorvel {

namespace {

struct Notices {
  std::mutex lock;
  std::vector<WorkerLimit> met;  // every limit met in this run
  std::size_t taken = 0;         // how many of them were handed out
};

Notices& State() {
  static Notices notices;
  return notices;
}

}  // namespace

bool NoteLimitReached(WorkerLimit limit) {
  Notices& n = State();
  std::lock_guard guard(n.lock);
  for (WorkerLimit met : n.met)
    if (met == limit) return false;
  n.met.push_back(limit);
  return true;
}

std::vector<WorkerLimit> TakeLimitNotices() {
  Notices& n = State();
  std::lock_guard guard(n.lock);
  std::vector<WorkerLimit> fresh(n.met.begin() + static_cast<std::ptrdiff_t>(n.taken), n.met.end());
  n.taken = n.met.size();
  return fresh;
}

std::string DescribeLimit(WorkerLimit limit) {
  switch (limit) {
    case WorkerLimit::kServiceTypes:
      return "more than " + std::to_string(kMaxServiceTypes) + " service types on the network: further ones are not listed";
    case WorkerLimit::kInstancesPerType:
      return "more than " + std::to_string(kMaxInstancesPerType) +
             " instances of one service type: further ones are not listed";
    case WorkerLimit::kAddressesPerInstance:
      return "an instance with more than " + std::to_string(kMaxAddressesPerInstance) +
             " addresses: further ones are not listed";
    case WorkerLimit::kThreads:
      return "the system refused a thread: some instances wait to be resolved";
    case WorkerLimit::kDescriptors:
      return "the system refused a descriptor (open-file limit): some instances wait to be resolved";
    case WorkerLimit::kOperations:
      return "the DNS-SD service refused an operation (too many at once?): some instances wait to be resolved";
  }
  return {};
}

void ResetLimitNotices() {
  Notices& n = State();
  std::lock_guard guard(n.lock);
  n.met.clear();
  n.taken = 0;
}

}  // namespace quorvel

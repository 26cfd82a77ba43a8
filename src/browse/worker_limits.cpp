/*
 * Keeps two records per limit, shared by all workers behind one mutex: whether it was met in this
 * run, and how much it leaves out at the moment. Workers write through NoteLimitReached and
 * AddLeftOut; a front-end drains the first record with TakeLimitNotices and samples the second
 * with LeftOutNow, then turns either into a line of text. The two are independent: noting a limit
 * counts nothing, and a count falling back to zero does not bring its notice back.
 */
#include "browse/worker_limits.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace quorvel {

namespace {

// The size follows from the last enumerator, so a limit added after kOperations must take its
// place here, or its index runs past left_out.
constexpr std::size_t kLimits = static_cast<std::size_t>(WorkerLimit::kOperations) + 1;

struct Notices {
  std::mutex lock;
  std::vector<WorkerLimit> met;                    // every limit met in this run
  std::size_t taken = 0;                           // how many of them were handed out
  std::array<std::ptrdiff_t, kLimits> left_out{};  // what each leaves out now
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
  // met only grows between resets, so the notices from index taken on are the new ones: with three
  // met and two taken, just the third is returned.
  std::vector<WorkerLimit> fresh(n.met.begin() + static_cast<std::ptrdiff_t>(n.taken), n.met.end());
  n.taken = n.met.size();
  return fresh;
}

std::string DescribeLimit(WorkerLimit limit) {
  switch (limit) {
    case WorkerLimit::kServiceTypes:
      return "more than " + std::to_string(kMaxServiceTypes) +
             " service types on the network: further ones are not listed";
    case WorkerLimit::kInstancesPerType:
      return "more than " + std::to_string(kMaxInstancesPerType) +
             " instances of one service type: further ones are not listed";
    case WorkerLimit::kAddressesPerInstance:
      return "an instance with more than " + std::to_string(kMaxAddressesPerInstance) +
             " addresses: further ones are not listed";
    case WorkerLimit::kThreads: return "the system refused a thread: some instances wait to be resolved";
    case WorkerLimit::kDescriptors:
      return "the system refused a descriptor (open-file limit): some instances wait to be resolved";
    case WorkerLimit::kOperations:
      return "the DNS-SD service refused an operation (too many at once?): some instances wait to be resolved";
  }
  return {};
}

void AddLeftOut(WorkerLimit limit, std::ptrdiff_t count) {
  if (count == 0) return;
  Notices& n = State();
  std::lock_guard guard(n.lock);
  auto& left = n.left_out[static_cast<std::size_t>(limit)];
  // A negative count takes back what has gone; the floor keeps the total from dropping below zero,
  // so 3 left out and a count of -5 gives 0, not -2.
  left = std::max<std::ptrdiff_t>(left + count, 0);
}

std::vector<LeftOut> LeftOutNow() {
  Notices& n = State();
  std::lock_guard guard(n.lock);
  std::vector<LeftOut> now;
  for (std::size_t i = 0; i < kLimits; ++i) {
    if (n.left_out[i] > 0) now.push_back(LeftOut{static_cast<WorkerLimit>(i), static_cast<std::size_t>(n.left_out[i])});
  }
  return now;
}

std::string DescribeLeftOut(const LeftOut& left_out) {
  const std::string count = std::to_string(left_out.count);
  switch (left_out.limit) {
    case WorkerLimit::kServiceTypes:
      return count + " service types not listed: at most " + std::to_string(kMaxServiceTypes) + " are kept";
    case WorkerLimit::kInstancesPerType:
      return count + " instances not listed: at most " + std::to_string(kMaxInstancesPerType) +
             " of one service type are kept";
    case WorkerLimit::kAddressesPerInstance:
      return count + " addresses not listed: at most " + std::to_string(kMaxAddressesPerInstance) +
             " of one instance are kept";
    case WorkerLimit::kThreads: return count + " lists not browsed: the system refused a thread";
    case WorkerLimit::kDescriptors:
      return count + " lists not browsed: the system refused a descriptor (open-file limit)";
    case WorkerLimit::kOperations: return count + " questions waiting: the DNS-SD service refused them";
  }
  return {};
}

void ResetLimitNotices() {
  Notices& n = State();
  std::lock_guard guard(n.lock);
  // Both are cleared under the same lock: a taken left above an emptied met would put the start of
  // the range in TakeLimitNotices past its end.
  n.met.clear();
  n.taken = 0;
  n.left_out.fill(0);
}

}  // namespace quorvel

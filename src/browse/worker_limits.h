// What the workers keep at most, and the notices that a limit was met. A
// hostile or broken host can announce without end; past a limit newcomers
// are ignored, so memory, threads and descriptors stay bounded, while what
// is already listed stays correct. Each limit is far above what a large real
// network shows (a campus LAN: about a thousand services in all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// Service types the service-type browser keeps: a network shows a few dozen.
inline constexpr std::size_t kMaxServiceTypes = 500;
// Instances an enumerator keeps of one type, each resolved and followed.
inline constexpr std::size_t kMaxInstancesPerType = 2000;
// Addresses of one instance: a host has a handful (IPv4, link-local, ULA and
// global IPv6, temporary addresses).
inline constexpr std::size_t kMaxAddressesPerInstance = 32;

// Names a worker counts as left out by a limit, at most: past this the
// count says "at least".
inline constexpr std::size_t kMaxLeftOutCounted = 10000;

enum class WorkerLimit {
  kServiceTypes,
  kInstancesPerType,
  kAddressesPerInstance,
  kThreads,      // the system refused a worker thread
  kDescriptors,  // the system refused a descriptor
  kOperations,   // the DNS-SD back-end refused an operation
};

// Records that a limit was met; returns true the first time in the run.
bool NoteLimitReached(WorkerLimit limit);

// The limits met since the last call, each once per run.
std::vector<WorkerLimit> TakeLimitNotices();

// One line for the user, naming the limit.
std::string DescribeLimit(WorkerLimit limit);

// What a limit leaves out now: types, instances or addresses that the
// network holds and the lists do not, or operations waiting for the
// back-end. Workers add what they refuse and take back what goes.
void AddLeftOut(WorkerLimit limit, std::ptrdiff_t count);
struct LeftOut {
  WorkerLimit limit;
  std::size_t count;
};
// Every limit that leaves something out now, in the order of the enumeration.
std::vector<LeftOut> LeftOutNow();
// One line for the user: which limit and how many it leaves out.
std::string DescribeLeftOut(const LeftOut& left_out);

// For tests: forget every notice and count.
void ResetLimitNotices();

}  // namespace quorvel

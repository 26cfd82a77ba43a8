// What the workers keep at most, and the notices that a limit was met. A
// hostile or broken host can announce without end; past a limit newcomers
// are ignored, so memory, threads and descriptors stay bounded, while what
// is already listed stays correct. Each limit is far above what a large real
// network shows (a campus LAN: about a thousand services in all).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel {

// Service types the service-type browser keeps: a network shows a few dozen.
inline constexpr std::size_t kMaxServiceTypes = 500;
// Instances an enumerator keeps of one type, each with its resolver thread.
inline constexpr std::size_t kMaxInstancesPerType = 2000;
// Addresses of one instance: a host has a handful (IPv4, link-local, ULA and
// global IPv6, temporary addresses).
inline constexpr std::size_t kMaxAddressesPerInstance = 32;

enum class WorkerLimit {
  kServiceTypes,
  kInstancesPerType,
  kAddressesPerInstance,
  kThreads,     // the system refused a worker thread
  kDescriptors,  // the system refused a descriptor
  kOperations,  // the DNS-SD back-end refused an operation
};

// Records that a limit was met; returns true the first time in the run.
bool NoteLimitReached(WorkerLimit limit);

// The limits met since the last call, each once per run.
std::vector<WorkerLimit> TakeLimitNotices();

// One line for the user, naming the limit.
std::string DescribeLimit(WorkerLimit limit);

// For tests: forget every notice.
void ResetLimitNotices();

}  // namespace quorvel

#include "dnssd/start_failure.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/debug_output.h"

namespace quorvel {

namespace {

// Enough for every distinct reason a run meets; past it nothing more is said.
constexpr std::size_t kMaxReasonsSaid = 64;

std::mutex said_lock;
std::set<std::string> said;  // guarded by said_lock

}  // namespace

DNSServiceErrorType StartFailed(std::string_view operation, const std::exception& error) {
  const std::string text = std::string(operation) + " not started: " + error.what();
  bool first = false;
  {
    std::lock_guard lock(said_lock);
    first = said.size() < kMaxReasonsSaid && said.insert(text).second;
  }
  if (first) platform::OutputDebugString(text);
  return kDNSServiceErr_Unknown;
}

}  // namespace quorvel

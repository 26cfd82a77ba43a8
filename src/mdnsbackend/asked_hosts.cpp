/*
 * Numbers hosts by their place in one process-wide list guarded by a mutex; entries are appended
 * and never removed or moved, so an index stays valid once given out.
 */
#include "mdnsbackend/asked_hosts.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quorvel {

namespace {

std::mutex hosts_lock;
std::vector<platform::IpAddress> hosts;  // index - kAskedHostIndexBase

}  // namespace

std::optional<std::uint32_t> AskedHostIndex(const platform::IpAddress& host) {
  std::lock_guard guard(hosts_lock);
  auto it = std::find(hosts.begin(), hosts.end(), host);
  if (it == hosts.end()) {
    // The bound stops new addresses only; a host already listed still gets its index when the list
    // is full.
    if (hosts.size() >= kMaxAskedHosts) return std::nullopt;
    it = hosts.insert(hosts.end(), host);
  }
  return kAskedHostIndexBase + static_cast<std::uint32_t>(it - hosts.begin());
}

std::optional<platform::IpAddress> AskedHost(std::uint32_t index) {
  std::lock_guard guard(hosts_lock);
  if (index < kAskedHostIndexBase || index - kAskedHostIndexBase >= hosts.size()) return std::nullopt;
  return hosts[index - kAskedHostIndexBase];
}

}  // namespace quorvel

// Drives DNS-SD operations the way the browsing workers do (wait on their
// descriptors, then process results), for the tests of either back-end.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "dnssd/dns_sd_interface.h"

namespace quorvel::testing {

// The two slots of one back-end that a pump needs.
struct PumpSlots {
  std::int32_t(QUORVEL_DNSSD_API* sock_fd)(DNSServiceRef);
  DNSServiceErrorType(QUORVEL_DNSSD_API* process_result)(DNSServiceRef);
};

// Pumps the operations until done() holds or the limit (a hang guard, not a
// timing requirement) passes; false when it passed.
inline bool PumpUntil(PumpSlots slots, const std::vector<DNSServiceRef>& refs, const std::function<bool()>& done,
                      std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::vector<pollfd> fds;
    for (DNSServiceRef r : refs) fds.push_back({slots.sock_fd(r), POLLIN, 0});
    if (poll(fds.data(), fds.size(), 50) > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) slots.process_result(refs[i]);
      }
    }
  }
  return true;
}

}  // namespace quorvel::testing

#include "platform/poll.h"

#include <poll.h>

#include <array>
#include <cerrno>

namespace quorvel::platform {

namespace {
constexpr std::size_t kMaxDescriptors = 4;
}

WaitResult WaitReadable(const int* fds, bool* ready, std::size_t count, int timeout_ms) {
  if (count > kMaxDescriptors) return WaitResult::kFailed;
  std::array<pollfd, kMaxDescriptors> set{};
  for (std::size_t i = 0; i < count; ++i) {
    ready[i] = false;
    set[i].fd = fds[i];  // poll() skips negative descriptors
    set[i].events = POLLIN;
  }
  const int result = ::poll(set.data(), static_cast<nfds_t>(count), timeout_ms);
  if (result < 0) return errno == EINTR ? WaitResult::kTimeout : WaitResult::kFailed;
  if (result == 0) return WaitResult::kTimeout;
  for (std::size_t i = 0; i < count; ++i) {
    if (set[i].revents & POLLNVAL) return WaitResult::kFailed;
    ready[i] = (set[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  }
  return WaitResult::kReady;
}

}  // namespace quorvel::platform

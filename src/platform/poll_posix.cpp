#include "platform/poll.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace quorvel::platform {

namespace {
constexpr std::size_t kSmallSet = 8;
}

WaitResult WaitReadable(const int* fds, bool* ready, std::size_t count, int timeout_ms) {
  // A loop that waits on many operations at once gets a set of any size.
  pollfd small[kSmallSet] = {};
  std::vector<pollfd> large(count > kSmallSet ? count : 0);
  pollfd* set = count > kSmallSet ? large.data() : small;
  for (std::size_t i = 0; i < count; ++i) {
    ready[i] = false;
    set[i].fd = fds[i];  // poll() skips negative descriptors
    set[i].events = POLLIN;
  }
  const int result = ::poll(set, static_cast<nfds_t>(count), timeout_ms < 0 ? -1 : timeout_ms);
  if (result < 0) return errno == EINTR ? WaitResult::kTimeout : WaitResult::kFailed;
  if (result == 0) return WaitResult::kTimeout;
  for (std::size_t i = 0; i < count; ++i) {
    if (set[i].revents & POLLNVAL) return WaitResult::kFailed;
    ready[i] = (set[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  }
  return WaitResult::kReady;
}

WakeHandle::WakeHandle() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeHandle::~WakeHandle() { close(fd_); }

void WakeHandle::Signal() {
  const std::uint64_t one = 1;
  // A full counter (never in practice) is still readable, which is all a signal means.
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {}
}

void WakeHandle::Clear() {
  std::uint64_t count = 0;
  while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {}
}

}  // namespace quorvel::platform

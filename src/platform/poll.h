// Waiting for a few descriptors to become readable, and the wake handle that
// lets one thread make another's wait end. Built on poll(), so a process
// holding more than FD_SETSIZE descriptors can still wait on any one.
#pragma once

#include <cstddef>

namespace quorvel::platform {

enum class WaitResult { kFailed, kTimeout, kReady };

// Waits at most timeout_ms (negative: without limit) for any of
// fds[0..count) to become readable. A negative descriptor takes no part;
// ready[i] tells which became readable (an error or hang-up counts as
// readable: the read will report it). A signal that interrupts the wait
// counts as a time-out, so a pump goes round again. A descriptor that is not
// open makes the wait fail.
WaitResult WaitReadable(const int* fds, bool* ready, std::size_t count, int timeout_ms);

// A descriptor that is readable while the handle is signalled: a thread that
// waits on it with WaitReadable beside its other descriptors is woken by
// Signal() from any thread. Signals do not count: one Clear() ends them all.
// Linux: an eventfd; a Windows port uses a connected loopback socket pair.
class WakeHandle {
 public:
  // Throws std::system_error when no descriptor can be had.
  WakeHandle();
  ~WakeHandle();
  WakeHandle(const WakeHandle&) = delete;
  WakeHandle& operator=(const WakeHandle&) = delete;

  int Fd() const { return fd_; }
  void Signal();
  void Clear();

 private:
  int fd_ = -1;
};

}  // namespace quorvel::platform

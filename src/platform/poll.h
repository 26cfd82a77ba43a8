// Waiting for a few descriptors to become readable. Built on poll(), so a
// process holding more than FD_SETSIZE descriptors can still wait on any one.
#pragma once

#include <cstddef>

namespace quorvel::platform {

enum class WaitResult { kFailed, kTimeout, kReady };

// Waits at most timeout_ms for any of fds[0..count) to become readable.
// A negative descriptor takes no part; ready[i] tells which became readable
// (an error or hang-up counts as readable: the read will report it). A signal
// that interrupts the wait counts as a time-out, so a pump goes round again.
// A descriptor that is not open makes the wait fail.
WaitResult WaitReadable(const int* fds, bool* ready, std::size_t count, int timeout_ms);

}  // namespace quorvel::platform

// The process's limit of open descriptors. Every built-in DNS-SD operation
// holds a socket of its own, so a browser with hundreds of instances needs
// far more than the usual soft limit of 1024.
#pragma once

namespace quorvel::platform {

// Raises the soft limit to the hard limit. Returns false when the platform
// refused; the process then runs with the limit it had.
bool RaiseFileLimit();

}  // namespace quorvel::platform

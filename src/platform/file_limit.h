// The process's limit of open descriptors. Every built-in DNS-SD operation
// holds a socket of its own, so a browser with hundreds of instances needs
// far more than the usual soft limit of 1024.
#pragma once

#include <cstddef>
#include <optional>

namespace quorvel::platform {

// Raises the soft limit to the hard limit. Returns false when the platform
// refused; the process then runs with the limit it had.
bool RaiseFileLimit();

// The descriptors the process may hold at once (the soft limit); none where
// the platform sets no such limit or does not say.
std::optional<std::size_t> OpenFileLimit();

}  // namespace quorvel::platform

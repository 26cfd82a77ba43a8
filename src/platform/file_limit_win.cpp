#include "platform/file_limit.h"

namespace quorvel::platform {

// Windows sets no per-process limit on sockets, and WSAPoll no FD_SETSIZE.
bool RaiseFileLimit() { return true; }

std::optional<std::size_t> OpenFileLimit() { return std::nullopt; }

}  // namespace quorvel::platform

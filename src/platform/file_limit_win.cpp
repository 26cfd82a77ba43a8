#include "platform/file_limit.h"

namespace quorvel::platform {

// Windows sets no per-process limit on sockets, and WSAPoll no FD_SETSIZE.
bool RaiseFileLimit() { return true; }

}  // namespace quorvel::platform

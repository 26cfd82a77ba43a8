/*
 * Reads the process's RLIMIT_NOFILE pair and lifts the soft value to the hard one; a failed
 * getrlimit gives false or no value.
 */
#include "platform/file_limit.h"

#include <sys/resource.h>

namespace quorvel::platform {

bool RaiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  // The hard limit is the most a process without privilege may ask for.
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::optional<std::size_t> OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace quorvel::platform

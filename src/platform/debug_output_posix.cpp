#include "platform/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvel::platform {

void OutputDebugString(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  // One write call per line: the kernel keeps it whole on stderr.
  const char* data = line.data();
  std::size_t left = line.size();
  for (int attempts = 0; left > 0 && attempts < 16; ++attempts) {
    const ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace quorvel::platform

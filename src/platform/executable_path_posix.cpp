/*
 * Reads the link that Linux keeps at /proc/self/exe and cuts the folder from it; a failed read
 * ends as an empty string, not an exception.
 */
#include <filesystem>
#include <system_error>

#include "platform/executable_path.h"

namespace quorvel::platform {

std::string ExecutablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace quorvel::platform

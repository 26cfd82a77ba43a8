#include "platform/config_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorvel::platform {

namespace {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  // A service started without HOME still has a home in the password database.
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr &&
                                                 entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  return {};
}

}  // namespace

std::filesystem::path UserConfigFolder() {
  // The base-directory rules ignore a relative value as if it were unset.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return config;
  const std::filesystem::path home = HomeFolder();
  if (home.empty()) return {};
  return home / ".config";
}

}  // namespace quorvel::platform

/*
 * Finds the user's base folders from the environment, falling back to the home folder, and creates
 * folders below them. An empty path means no absolute location was found, and callers must check
 * for it.
 */
#include "platform/config_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace quorvel::platform {

namespace {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  // A service started without HOME still has a home in the password database.
  if (const passwd* entry = getpwuid(getuid());
      entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    // Converting to a path copies the text, which a later getpwuid call may overwrite.
    return entry->pw_dir;
  }
  return {};
}

// The base-directory rules ignore a relative value as if it were unset.
std::filesystem::path BaseFolder(const char* variable, const std::filesystem::path& belowHome) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  const std::filesystem::path home = HomeFolder();
  if (home.empty()) return {};
  return home / belowHome;
}

}  // namespace

std::filesystem::path UserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path UserDataFolder() {
  return BaseFolder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

// "a/b" becomes "a_b", so different names can share one component.
std::string PathComponent(std::string_view name) {
  std::string part(name);
  std::ranges::replace(part, '/', '_');
  std::ranges::replace(part, '\0', '_');
  if (part.empty() || part == "." || part == "..") return "_";
  return part;
}

bool CreateUserFolders(const std::filesystem::path& folder) {
  std::filesystem::path path;
  for (const auto& component : folder) {
    // The path grows from the top, so each parent exists before its child is made.
    path /= component;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code error;
  // EEXIST also covers a plain file of that name, so the result is checked here.
  return std::filesystem::is_directory(folder, error);
}

}  // namespace quorvel::platform

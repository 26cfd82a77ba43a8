#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

#include "platform/config_folder.h"

namespace quorvel::platform {

namespace {

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path folder;
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) folder = path;
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

// The user's roaming application data (%APPDATA%): settings follow the user.
std::filesystem::path UserConfigFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

// The local application data (%LOCALAPPDATA%): files the program can make again.
std::filesystem::path UserDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

std::string PathComponent(std::string_view name) {
  std::string part(name);
  std::ranges::replace_if(
      part,
      [](char c) {
        return static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
      },
      '_');
  if (part.empty() || part == "." || part == "..") return "_";
  return part;
}

// The user's profile folders are the user's own already; a new folder
// inherits their rights.
bool CreateUserFolders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error);
}

}  // namespace quorvel::platform

// The folders that hold the current user's configuration and data files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::platform {

// $XDG_CONFIG_HOME when it is set to an absolute path, else ~/.config; empty
// when neither can be told (no usable home folder).
std::filesystem::path UserConfigFolder();

// $XDG_DATA_HOME when it is set to an absolute path, else ~/.local/share;
// empty when neither can be told.
std::filesystem::path UserDataFolder();

// A name (a maker's, a product's) as one component of a path: "/" and NUL
// become "_", and "", "." and ".." become "_".
std::string PathComponent(std::string_view name);

// Creates the folder and every missing one above it with rights 0700, as the
// base-directory rules ask for the user's own folders. Returns whether the
// folder exists afterwards.
bool CreateUserFolders(const std::filesystem::path& folder);

}  // namespace quorvel::platform

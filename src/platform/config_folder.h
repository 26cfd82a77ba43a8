// The folder that holds the current user's configuration files.
#pragma once

#include <filesystem>

namespace quorvel::platform {

// $XDG_CONFIG_HOME when it is set to an absolute path, else ~/.config; empty
// when neither can be told (no usable home folder).
std::filesystem::path UserConfigFolder();

}  // namespace quorvel::platform

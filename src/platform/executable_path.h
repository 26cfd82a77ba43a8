// The full path of the running program's own file, and its folder.
#pragma once

#include <string>

namespace quorvel::platform {

std::string ExecutablePath();    // empty when the platform cannot tell
std::string ExecutableFolder();  // with a trailing separator; empty when unknown

}  // namespace quorvel::platform

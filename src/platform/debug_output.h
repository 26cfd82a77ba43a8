// The program's diagnostic channel (OutputDebugString on Windows).
#pragma once

#include <string_view>

namespace quorvel::platform {

// Writes the text as one whole line, even when threads write at once.
void OutputDebugString(std::string_view text);

}  // namespace quorvel::platform

// Texts of a DNS-SD reply as the lists show them.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The text without its last character when that is "."; else unchanged.
std::string StripTrailingDot(std::string_view text);

}  // namespace quorvel

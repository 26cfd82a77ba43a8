// Case-insensitive equality for the texts the workers match: service types
// and address texts are ASCII, where simple folding is all a locale would do.
#pragma once

#include <algorithm>
#include <string_view>

namespace quorvel {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace quorvel

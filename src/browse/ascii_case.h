// Case-insensitive equality for the texts the workers match: service types
// and address texts are ASCII, where simple folding is all a locale would do.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace quorvel {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with its ASCII letters in lower case: a key that matches names
// without regard to case (RFC 6762 section 16).
inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), AsciiLower);
  return lowered;
}

inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace quorvel

// Code-point access to the UTF-8 strings the browse layer holds.
#pragma once

#include <cstddef>
#include <string>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvel::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes the code point at `pos` and advances `pos` past it. Malformed or
// truncated sequences, overlong forms and surrogates give U+FFFD and advance
// by one byte, so a loop over untrusted text always ends. Requires
// pos < text.size().
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Appends `code` in UTF-8; values that are no Unicode scalar give U+FFFD.
void AppendUtf8(std::string& out, char32_t code);

// UTF-16 code units to UTF-8; a lone surrogate gives U+FFFD.
std::string Utf16ToUtf8(std::span<const std::uint16_t> units);

}  // namespace quorvel::text

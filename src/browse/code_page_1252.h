// Windows code page 1252, the 8-bit encoding of the service list and of
// "fullservices.txt".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::text {

// Every byte decodes: 0x80-0x9F to the Windows-1252 characters (0x85 is
// U+2026), the five bytes Windows leaves undefined there (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) to the C1 control of the same value, as Windows itself does, and
// 0xA0-0xFF to the Latin-1 character of the same value.
std::string DecodeCodePage1252(std::span<const std::byte> bytes);

// The inverse; a character the code page cannot hold becomes "?", the
// code page's default character.
std::string EncodeCodePage1252(std::string_view utf8);

}  // namespace quorvel::text

// UTF-8, as the program holds its text, to and from the UTF-16 of the
// system's wide-character calls (Windows only).
#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace quorvel::platform

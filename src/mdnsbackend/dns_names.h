// Joining and splitting names in the codec's text form: every label followed
// by a dot, a dot or backslash inside a label written "\." and "\\". Every
// function splits only at unescaped dots, so an instance name such as
// "Mr. Smith's Printer" stays one label.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

bool EndsWithDot(std::string_view s);
std::string WithDot(std::string_view s);
std::string WithoutDot(std::string_view s);

// For "My Printer._ipp._tcp.local.": "My Printer", "_ipp._tcp", "local.".
std::string FirstLabel(std::string_view s);
std::string MiddleLabels(std::string_view s);
std::string LastLabel(std::string_view s);

// One label between its raw form and its text form.
std::string EscapeLabel(std::string_view label);
std::string UnescapeLabel(std::string_view text);

}  // namespace quorvel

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

// The service-type query of a service type's domain: for "_ipp._tcp.local."
// "_services._dns-sd._udp.local."; empty when the name is not a service type
// (a first label starting "_", then "_tcp" or "_udp", then a domain).
std::string ServiceTypeQueryFor(std::string_view name);

// One label between its raw form and its text form.
std::string EscapeLabel(std::string_view label);
std::string UnescapeLabel(std::string_view text);

}  // namespace quorvel

// Names between the daemon and the DNS-SD interface. The interface gives
// names in text form with escaped labels and a final dot ("Mr\. Smith's
// Printer._ipp._tcp.local."); the daemon takes and gives them without the
// final dot, and reads the same escapes.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::avahi {

// The final dot, unless that dot is escaped ("a\." has none).
bool EndsWithDot(std::string_view text);
std::string WithDot(std::string_view text);
std::string WithoutDot(std::string_view text);

// One label in text form: a dot or backslash gets a backslash before it, a
// blank or control byte is written \DDD; every other byte (UTF-8 included)
// stays as it is.
std::string EscapeLabel(std::string_view label);

// "Name._ipp._tcp.local." from an instance name (one label whatever it
// holds, RFC 6763 section 4.3), a type and a domain, each with or without
// its final dot.
std::string ServiceInstanceName(std::string_view name, std::string_view type, std::string_view domain);

}  // namespace quorvel::avahi

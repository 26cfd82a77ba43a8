// Names between the daemon and the DNS-SD interface. The interface gives
// names in text form with escaped labels and a final dot ("Mr\. Smith's
// Printer._ipp._tcp.local."); the daemon takes them without the final dot,
// reads the same escapes, and gives record data with names in wire form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// A name in wire form at data[0..size) (no compression) in text form with a
// final dot; nullopt when it runs past the data, a label is longer than 63
// bytes or the name longer than 255 (RFC 1035 section 3.1). `used` receives
// the bytes the wire form took.
std::optional<std::string> WireNameToText(const std::uint8_t* data, std::size_t size, std::size_t& used);

// "Name._ipp._tcp.local." from an instance name (one label whatever it
// holds, RFC 6763 section 4.3), a type and a domain, each with or without
// its final dot.
std::string ServiceInstanceName(std::string_view name, std::string_view type, std::string_view domain);

}  // namespace quorvel::avahi

// Names between the daemon and the DNS-SD interface. The interface gives
// names in text form with escaped labels and a final dot ("Mr\. Smith's
// Printer._ipp._tcp.local."); the daemon takes and gives them without the
// final dot (dns_name::WithoutDot), and reads the escapes of the presentation
// form (dns_name::LabelToText).
#pragma once

#include <string>
#include <string_view>

namespace quorvel::avahi {

// "Name._ipp._tcp.local." from an instance name (one label whatever it
// holds, RFC 6763 section 4.3), a type and a domain, each with or without
// its final dot.
std::string ServiceInstanceName(std::string_view name, std::string_view type, std::string_view domain);

}  // namespace quorvel::avahi

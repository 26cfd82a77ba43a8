// IP addresses between their usual text forms and the socket layer's values:
// dotted IPv4 (four decimal numbers), IPv6 with "::" and an IPv4 tail (RFC
// 4291 section 2.2), an IPv6 zone ("%eth0" or "%2") taken off and returned.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ip_address.h"

namespace quorvel::platform {

// Nothing when the text is no address; *zone (when asked) gets what followed a "%".
std::optional<IpAddress> ParseIpAddress(std::string_view text, std::string* zone = nullptr);

// "192.0.2.1", or IPv6 in lower case with the longest run of zero groups as "::".
std::string IpAddressText(const IpAddress& address);

}  // namespace quorvel::platform

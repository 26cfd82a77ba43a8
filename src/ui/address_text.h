// What an address text is, as the resolver writes it ("10.0.0.7",
// "FE80:0:0:0:0:0:0:7"), checked rather than trusted wherever one goes into
// a URL or onto the clipboard.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

bool IsIPv4Text(std::string_view text);
// Hex digits, colons and dots, with at least one colon.
bool IsIPv6Text(std::string_view text);
// fe80::/10: reachable only with the interface named as its zone.
bool IsLinkLocalIPv6(std::string_view text);

// Bytes that order addresses by value: every IPv4 address before every IPv6
// address, each by its octets; a text that is neither comes last, as text.
std::string AddressOrderKey(std::string_view text);

}  // namespace quorvel

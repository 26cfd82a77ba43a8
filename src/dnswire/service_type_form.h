// The form a service type must have to be registered (RFC 6763 section 7):
// "_name._tcp" or "_name._udp", the name 1 to 15 letters, digits and
// hyphens. Browsing takes whatever the network names; only what this host
// publishes is held to the form.
#pragma once

#include <string_view>

namespace quorvel::dns {

// The rule, as the console says it.
inline constexpr std::string_view kServiceTypeRule =
    "a service type has the form _name._tcp or _name._udp, the name 1 to 15 letters, digits and hyphens";

// Whether `type` has that form; one trailing dot is allowed.
bool IsRegistrableServiceType(std::string_view type);

}  // namespace quorvel::dns

// Network start-up of the built-in back-end's unit: the socket library, the
// local host name and the first IPv4 address (used only by registration).
// Nothing is sent: no name-service query, which could reach the network or
// stall start-up.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

extern std::string LocalHostName;
extern std::uint32_t LocalIPv4;  // host order, first octet most significant; 0 when none

void NetworkStartup();
void NetworkCleanup();

}  // namespace quorvel

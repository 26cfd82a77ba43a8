// The host's own name and address, read without any name-service query.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::platform {

// The socket library's start and stop (Winsock needs them; no-ops elsewhere).
void StartSocketLibrary();
void StopSocketLibrary();

// The local host name, or empty when the platform cannot tell.
std::string LocalHostName();

// The first IPv4 address of an interface that is up, preferring one that is
// not loopback; host order with the first octet most significant; 0 when none.
std::uint32_t FirstInterfaceIPv4();

}  // namespace quorvel::platform

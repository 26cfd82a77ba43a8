// Our socket addresses in the socket library's own form and back: the same
// BSD structures on every system, Winsock's included.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <optional>

#include "platform/ip_address.h"

namespace quorvel::platform {

// The address in its family's structure inside `out`; the structure's length.
socklen_t ToSockaddr(const SocketAddress& address, sockaddr_storage& out);

// The address, port and scope of an IPv4 or IPv6 structure `length` bytes
// long; nothing for another family or a structure too short for its own.
std::optional<SocketAddress> FromSockaddr(const sockaddr* address, std::size_t length);

// The same for a structure the system hands over whole in its family's size
// (the interface and adapter lists); nothing for a missing one.
std::optional<SocketAddress> FromWholeSockaddr(const sockaddr* address);

}  // namespace quorvel::platform

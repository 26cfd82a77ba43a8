/*
 * Copies addresses between SocketAddress and the sockaddr structures, choosing the structure by
 * family. The address bytes and the port are copied as they are, with no byte swapping in either
 * direction, so SocketAddress holds its port in network byte order. FromWholeSockaddr supplies a
 * length by family and leaves the checks to FromSockaddr.
 */
#include "platform/socket_address.h"

#include <cstring>

namespace quorvel::platform {

namespace {

constexpr std::size_t kIpv4Bytes = 4;
constexpr std::size_t kIpv6Bytes = 16;

}  // namespace

socklen_t ToSockaddr(const SocketAddress& address, sockaddr_storage& out) {
  // Clears the fields not set below, such as the IPv6 flow information and the IPv4 padding.
  out = {};
  if (address.ip.family == IpFamily::kIPv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&out);
    a->sin6_family = AF_INET6;
    std::memcpy(&a->sin6_addr, address.ip.bytes.data(), kIpv6Bytes);
    a->sin6_port = address.port;
    a->sin6_scope_id = address.scope;
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&out);
  a->sin_family = AF_INET;
  // An IPv4 address occupies the first 4 bytes of the array that holds 16 for IPv6.
  std::memcpy(&a->sin_addr, address.ip.bytes.data(), kIpv4Bytes);
  a->sin_port = address.port;
  return sizeof *a;
}

std::optional<SocketAddress> FromSockaddr(const sockaddr* address, std::size_t length) {
  if (address == nullptr) return std::nullopt;
  SocketAddress out;
  // The length is tested before the cast structure's fields are read.
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(address);
    out.ip.family = IpFamily::kIPv4;
    std::memcpy(out.ip.bytes.data(), &a->sin_addr, kIpv4Bytes);
    out.port = a->sin_port;
    return out;
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
    out.ip.family = IpFamily::kIPv6;
    std::memcpy(out.ip.bytes.data(), &a->sin6_addr, kIpv6Bytes);
    out.port = a->sin6_port;
    out.scope = a->sin6_scope_id;
    return out;
  }
  return std::nullopt;
}

std::optional<SocketAddress> FromWholeSockaddr(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  // A family other than the two gets the IPv6 size here, but FromSockaddr still returns nothing
  // for it.
  return FromSockaddr(address, address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
}

}  // namespace quorvel::platform

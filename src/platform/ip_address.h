// An IP address and a socket address as the platform layers pass them
// around; the bytes in network order.
#pragma once

#include <array>
#include <cstdint>

namespace quorvel::platform {

enum class IpFamily : std::uint8_t { kIPv4, kIPv6 };

struct IpAddress {
  IpFamily family = IpFamily::kIPv4;
  std::array<std::uint8_t, 16> bytes{};  // IPv4: the first four
  bool operator==(const IpAddress&) const = default;
};

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;
  // The interface an IPv6 link-local address belongs to (its scope).
  std::uint32_t scope = 0;
};

}  // namespace quorvel::platform

// The DNS numbers and names every layer shares: record types, the class, the
// two uses of the class's top bit in multicast DNS, the datagram size, the
// default domain and the service-type meta-query, and the byte order of
// values the socket layer holds.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace quorvel::dns {

// RFC 1035 section 3.2.2, RFC 2782 (SRV), RFC 3596 (AAAA).
inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeNS = 2;
inline constexpr std::uint16_t kTypeCNAME = 5;
inline constexpr std::uint16_t kTypePTR = 12;
inline constexpr std::uint16_t kTypeTXT = 16;
inline constexpr std::uint16_t kTypeAAAA = 28;
inline constexpr std::uint16_t kTypeSRV = 33;
inline constexpr std::uint16_t kTypeANY = 255;

inline constexpr std::uint16_t kClassIN = 1;

// RFC 6762 sections 10.2 and 5.4: in a record the class's top bit asks
// caches to flush older records of the same name and type; in a question it
// asks for a unicast response.
inline constexpr std::uint16_t kClassTopBit = 0x8000;
constexpr std::uint16_t ClassOf(std::uint16_t cls) { return cls & 0x7FFF; }
constexpr bool HasCacheFlush(std::uint16_t record_class) { return (record_class & kClassTopBit) != 0; }
constexpr bool WantsUnicast(std::uint16_t question_class) { return (question_class & kClassTopBit) != 0; }
constexpr std::uint16_t WithCacheFlush(std::uint16_t cls) { return cls | kClassTopBit; }

// The multicast DNS port and group (RFC 6762 section 3).
inline constexpr std::uint16_t kMdnsPort = 5353;
inline constexpr std::uint32_t kMdnsGroup = 0xE00000FB;  // 224.0.0.251, host order

// Largest datagram received or built.
inline constexpr int kPacketSize = 4000;

// RFC 6762 section 3 and RFC 6763 section 9, in the text form (final dot).
inline constexpr const char* kDefaultDomain = "local.";
inline constexpr const char* kServicesMetaQuery = "_services._dns-sd._udp.local.";

// A 16-bit value as it sits in memory in network order (a port the socket
// layer gives), read in host order, and the other way round.
constexpr std::uint16_t FromNetwork16(std::uint16_t net) {
  const auto b = std::bit_cast<std::array<std::uint8_t, 2>>(net);
  return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}
constexpr std::uint16_t ToNetwork16(std::uint16_t host) {
  return std::bit_cast<std::uint16_t>(
      std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)});
}

}  // namespace quorvel::dns

// The DNS numbers and names every layer shares: record types, the class, the
// two uses of the class's top bit in multicast DNS, the header size, the
// longest label and name (in wire and text form), a record's fixed part, the
// datagram size, the default domain and the front of the service-type
// meta-query, and the byte order of values the socket layer holds.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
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

// RFC 1035 sections 4.1.1, 2.3.4 and 3.1: the fixed header of every message,
// the longest label and the longest name in wire form.
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kMaxLabel = 63;
inline constexpr std::size_t kMaxNameWire = 255;
// A name's text form may take this many bytes before its last dot (escapes
// not counted).
inline constexpr int kMaxNameText = 255;
// RFC 1035 section 4.1.3: what follows a record's name: type, class, TTL and
// data length.
inline constexpr std::size_t kRecordFixed = 10;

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

// RFC 6762 section 3, in the text form (final dot).
inline constexpr const char* kDefaultDomain = "local.";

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

// ---- unicast DNS ----

// RFC 1035 section 3.2.2 and 3.2.5, RFC 6891 (OPT), RFC 4034 (NSEC), RFC 2845
// (TSIG), RFC 2136 section 2.4 (NONE, ANY in updates).
inline constexpr std::uint16_t kTypeSOA = 6;
inline constexpr std::uint16_t kTypeOPT = 41;
inline constexpr std::uint16_t kTypeNSEC = 47;
inline constexpr std::uint16_t kTypeTSIG = 250;
inline constexpr std::uint16_t kClassNONE = 254;
inline constexpr std::uint16_t kClassANY = 255;

// The port of unicast DNS (RFC 1035 section 4.2).
inline constexpr std::uint16_t kDnsPort = 53;
// The classic datagram limit and the EDNS0 buffer asked for (RFC 6891
// section 6.2.5).
inline constexpr std::size_t kClassicUdpSize = 512;
inline constexpr std::uint16_t kEdnsUdpSize = 4096;
// The longest message TCP carries: its length prefix is 16 bits.
inline constexpr std::size_t kMaxTcpMessage = 65535;

// Opcodes (RFC 1035 section 4.1.1, RFC 2136 section 1.3).
inline constexpr std::uint8_t kOpcodeQuery = 0;
inline constexpr std::uint8_t kOpcodeUpdate = 5;

// Response codes (RFC 1035 section 4.1.1, RFC 2136 section 2.2, RFC 2845
// section 1.7 for the TSIG errors).
inline constexpr std::uint16_t kRcodeNoError = 0;
inline constexpr std::uint16_t kRcodeFormErr = 1;
inline constexpr std::uint16_t kRcodeServFail = 2;
inline constexpr std::uint16_t kRcodeNxDomain = 3;
inline constexpr std::uint16_t kRcodeNotImp = 4;
inline constexpr std::uint16_t kRcodeRefused = 5;
inline constexpr std::uint16_t kRcodeYxDomain = 6;
inline constexpr std::uint16_t kRcodeYxRrset = 7;
inline constexpr std::uint16_t kRcodeNxRrset = 8;
inline constexpr std::uint16_t kRcodeNotAuth = 9;
inline constexpr std::uint16_t kRcodeNotZone = 10;
inline constexpr std::uint16_t kRcodeBadSig = 16;
inline constexpr std::uint16_t kRcodeBadKey = 17;
inline constexpr std::uint16_t kRcodeBadTime = 18;

// RFC 6763 section 11: the names that list a domain's browse and
// registration domains, each in front of the domain asked.
inline constexpr const char* kBrowseDomainsName = "b._dns-sd._udp.";
inline constexpr const char* kDefaultBrowseDomainName = "db._dns-sd._udp.";
inline constexpr const char* kLegacyBrowseDomainName = "lb._dns-sd._udp.";
inline constexpr const char* kRegistrationDomainsName = "r._dns-sd._udp.";
inline constexpr const char* kDefaultRegistrationDomainName = "dr._dns-sd._udp.";
// The front of the service-type query, the meta-query, in any domain (RFC
// 6763 section 9): "_services._dns-sd._udp.local." on the link.
inline constexpr const char* kServicesMetaQueryFront = "_services._dns-sd._udp.";

}  // namespace quorvel::dns

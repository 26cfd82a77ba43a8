/*
 * Decides whether a peer or address belongs to a link, and converts between socket addresses and
 * the engine's peers. OnLink compares a peer with the link's prefixes, and BelievedResponder adds
 * the port test to it. Ports stay in network byte order through both conversions.
 */
#include "mdnsbackend/mdns_link.h"

#include <algorithm>
#include <cstring>

#include "dnswire/dns_types.h"

namespace quorvel {

namespace {

using platform::IpFamily;

// ff02::fb, RFC 6762 section 3.
constexpr std::array<std::uint8_t, 16> kGroupV6 = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB};

// Compares whole bytes first, then the leftover high bits. For a /20, whole is 2 and rest is 4, so
// the mask is 0xF0 and only the upper half of the third byte counts.
bool SamePrefix(const std::uint8_t* a, const std::uint8_t* b, int bits) {
  const int whole = bits / 8;
  if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = bits % 8;
  // Also keeps the access below in bounds: for a /128, whole is 16, one past the last byte.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

bool LinkLocalV6(const std::array<std::uint8_t, 16>& a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }

IpFamily FamilyOf(const MdnsPeer& p) { return p.kind == MdnsPeer::Kind::kIPv6 ? IpFamily::kIPv6 : IpFamily::kIPv4; }

}  // namespace

bool OnLink(const MdnsLinkInfo& link, const MdnsPeer& peer) {
  // Must come first, since FamilyOf would take the group for an IPv4 peer.
  if (peer.kind == MdnsPeer::Kind::kGroup) return false;
  const IpFamily family = FamilyOf(peer);
  if (family == IpFamily::kIPv6 && LinkLocalV6(peer.address)) return true;
  const int width = family == IpFamily::kIPv6 ? 128 : 32;
  return std::any_of(link.addresses.begin(), link.addresses.end(), [&](const platform::InterfaceAddress& a) {
    return a.ip.family == family &&
           SamePrefix(a.ip.bytes.data(), peer.address.data(), std::min<int>(a.prefix_length, width));
  });
}

bool BelievedResponder(const MdnsLinkInfo& link, const MdnsPeer& from) {
  return dns::FromNetwork16(from.port) == dns::kMdnsPort && OnLink(link, from);
}

bool OwnAddress(const MdnsLinkInfo& link, const platform::IpAddress& ip) {
  return std::any_of(link.addresses.begin(), link.addresses.end(),
                     [&](const platform::InterfaceAddress& a) { return a.ip == ip; });
}

MdnsPeer PeerOf(const platform::SocketAddress& a) {
  MdnsPeer p;
  p.kind = a.ip.family == IpFamily::kIPv6 ? MdnsPeer::Kind::kIPv6 : MdnsPeer::Kind::kIPv4;
  p.address = a.ip.bytes;
  p.port = a.port;
  return p;
}

platform::SocketAddress SocketAddressOf(const MdnsPeer& peer, std::uint32_t link) {
  platform::SocketAddress a;
  a.ip.family = FamilyOf(peer);
  a.ip.bytes = peer.address;
  a.port = peer.port;
  // A link-local address repeats on different links, so it needs the scope to name one.
  if (a.ip.family == IpFamily::kIPv6 && LinkLocalV6(peer.address)) a.scope = link;
  return a;
}

platform::SocketAddress GroupAddress(IpFamily family, std::uint32_t link) {
  platform::SocketAddress a;
  a.ip.family = family;
  if (family == IpFamily::kIPv6) {
    a.ip.bytes = kGroupV6;
    a.scope = link;
  } else {
    const std::uint32_t g = dns::kMdnsGroup;
    // The array's remaining twelve bytes become zero.
    a.ip.bytes = {static_cast<std::uint8_t>(g >> 24), static_cast<std::uint8_t>(g >> 16),
                  static_cast<std::uint8_t>(g >> 8), static_cast<std::uint8_t>(g)};
  }
  a.port = dns::ToNetwork16(dns::kMdnsPort);
  return a;
}

}  // namespace quorvel

// One link the stack uses: an interface that is up and can carry multicast,
// the addresses it has, and the address families the stack listens on there.
// Who counts as on the link (RFC 6762 section 11), and the translation of the
// socket layer's addresses into the engine's peers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dnswire/mdns_engine_state.h"
#include "platform/net.h"
#include "platform/net_interfaces.h"

namespace quorvel {

struct MdnsLinkInfo {
  std::uint32_t index = 0;
  std::string name;
  std::vector<platform::InterfaceAddress> addresses;
  bool ipv4 = false;  // the group is joined on this family: it is heard and sent there
  bool ipv6 = false;
};

// Whether the peer's address is on a network attached to the link: IPv4 in
// one of the link's subnets; IPv6 link-local, or in one of its prefixes.
bool OnLink(const MdnsLinkInfo& link, const MdnsPeer& peer);

// RFC 6762 sections 6 and 11: a response is believed only from port 5353 and
// from an address on the link it arrived on.
bool BelievedResponder(const MdnsLinkInfo& link, const MdnsPeer& from);

// Whether the address is one of the link's own.
bool OwnAddress(const MdnsLinkInfo& link, const platform::IpAddress& ip);

MdnsPeer PeerOf(const platform::SocketAddress& a);
// Where a unicast datagram to the peer goes; an IPv6 link-local peer is
// reached through the link it was heard on.
platform::SocketAddress SocketAddressOf(const MdnsPeer& peer, std::uint32_t link);

// The group's address for a family, port 5353, by way of the link.
platform::SocketAddress GroupAddress(platform::IpFamily family, std::uint32_t link);

}  // namespace quorvel

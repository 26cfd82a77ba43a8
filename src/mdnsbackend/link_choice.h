// Which interfaces the stack uses when more can carry multicast than it
// takes: those most likely to reach other hosts come first, so that a
// network the user plugs in (a USB adapter, Wi-Fi, a VPN) is used on a host
// whose containers hold hundreds of interfaces. Interfaces with a default,
// gateway or multicast route go first, then those with an address beyond
// link-local, then the rest; among equals those with IPv4 (which every mDNS
// peer speaks), then those already in use, then the lowest index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net_interfaces.h"

namespace quorvel {

enum class LinkRank : std::uint8_t {
  kLinkLocalOnly,  // no route of its own and only link-local addresses
  kAddressed,      // an address beyond link-local, but no route of its own
  kRouted,         // a default, gateway or multicast route
};
LinkRank RankOf(const platform::NetInterface& n);

struct LinkChoice {
  std::vector<platform::NetInterface> used;      // in order of index
  std::vector<platform::NetInterface> left_out;  // best first
};

// Picks at most `bound` of the candidates; `in_use`: the indexes used now.
LinkChoice ChooseLinks(std::vector<platform::NetInterface> candidates, const std::vector<std::uint32_t>& in_use,
                       std::size_t bound);

// What was left out, in words: one line per reason, naming the interfaces
// (the first few, and how many more).
std::vector<std::string> DescribeLeftOut(const LinkChoice& choice, std::size_t bound);

}  // namespace quorvel

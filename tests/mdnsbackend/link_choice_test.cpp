// Which interfaces the stack takes when more carry multicast than it uses:
// the best connected first, then IPv4, then those already in use, then the
// lowest index; and what is left out, said in words.
#include "mdnsbackend/link_choice.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

struct Iface {
  std::uint32_t index;
  const char* name;
  std::vector<const char*> addresses;
  bool routed = false;
};

// Every interface made here is up and carries multicast, so candidates differ only in index, name,
// addresses and routing.
platform::NetInterface Make(const Iface& i) {
  platform::NetInterface n;
  n.index = i.index;
  n.name = i.name;
  n.up = n.multicast = true;
  n.routed = i.routed;
  for (const char* text : i.addresses) {
    platform::InterfaceAddress a;
    // A colon occurs only in IPv6 text. The family must agree with the one given to inet_pton,
    // which writes 16 bytes for IPv6 and 4 for IPv4.
    const bool v6 = std::string(text).find(':') != std::string::npos;
    a.ip.family = v6 ? platform::IpFamily::kIPv6 : platform::IpFamily::kIPv4;
    inet_pton(v6 ? AF_INET6 : AF_INET, text, a.ip.bytes.data());
    a.prefix_length = v6 ? 64 : 24;
    n.addresses.push_back(a);
  }
  return n;
}

std::vector<std::string> Names(const std::vector<platform::NetInterface>& list) {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(n.name);
  return out;
}

struct ChoiceCase {
  // Also serves as the gtest case name, so it may hold only letters, digits and underscores and
  // must be unique.
  const char* what;
  std::vector<Iface> interfaces;
  std::vector<std::uint32_t> in_use;
  std::size_t bound;
  std::vector<std::string> used;  // in order of index
};
// gtest finds this by argument-dependent lookup and prints the case's name on failure; it has to
// stay in the namespace of ChoiceCase.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

class LinkChoiceOrder : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LinkChoiceOrder, TakesTheBestConnectedFirst) {
  const ChoiceCase& c = GetParam();
  std::vector<platform::NetInterface> candidates;
  for (const Iface& i : c.interfaces) candidates.push_back(Make(i));
  const LinkChoice choice = ChooseLinks(candidates, c.in_use, c.bound);
  EXPECT_EQ(Names(choice.used), c.used);
  // No interface may vanish: each one given is either used or reported as left out.
  EXPECT_EQ(choice.used.size() + choice.left_out.size(), c.interfaces.size());
}

// The constants cover the ranks of the ordering: wlan0 is routed, docker0 has an address beyond
// link-local, ll4 has link-local IPv4, and the two veths have link-local IPv6 only.
const Iface kVeth1{2, "veth1", {"fe80::1"}};
const Iface kVeth2{3, "veth2", {"fe80::2"}};
const Iface kBridge{4, "docker0", {"172.17.0.1", "fe80::3"}};
const Iface kWifi{9, "wlan0", {"192.168.1.20", "fe80::9"}, true};
const Iface kLinkLocal4{5, "ll4", {"169.254.7.1"}};

// In the displacement case veth1 and veth2 are in use and two links fit. The routed wlan0 goes
// first although it is new, and the lower index then keeps veth1 over veth2. The result is listed
// by index, 2 before 9, not by rank.
INSTANTIATE_TEST_SUITE_P(
    Hosts, LinkChoiceOrder,
    ::testing::Values(
        ChoiceCase{"all_fit", {kVeth1, kBridge, kWifi}, {}, 64, {"veth1", "docker0", "wlan0"}},
        ChoiceCase{"a_later_routed_link_displaces_container_interfaces",
                   {kVeth1, kVeth2, kWifi},
                   {2, 3},
                   2,
                   {"veth1", "wlan0"}},
        ChoiceCase{
            "an_address_beyond_link_local_before_link_local_ones", {kVeth1, kBridge, kVeth2}, {}, 1, {"docker0"}},
        ChoiceCase{"ipv4_before_ipv6_only_among_link_local", {kVeth1, kLinkLocal4}, {}, 1, {"ll4"}},
        ChoiceCase{"among_equals_those_in_use_stay", {kVeth1, kVeth2}, {3}, 1, {"veth2"}},
        ChoiceCase{"among_equals_not_in_use_the_lowest_index", {kVeth2, kVeth1}, {}, 1, {"veth1"}},
        ChoiceCase{"a_bound_of_nothing_takes_nothing", {kWifi}, {}, 0, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(LinkChoice, WhatIsLeftOutIsSaidByReasonNamingTheInterfaces) {
  std::vector<platform::NetInterface> candidates;
  for (int i = 0; i < 20; ++i) candidates.push_back(Make({static_cast<std::uint32_t>(10 + i), "", {"fe80::1"}}));
  for (int i = 0; i < 20; ++i) candidates[static_cast<std::size_t>(i)].name = "veth" + std::to_string(i);
  candidates.push_back(Make({100, "dummy0", {"10.200.0.1"}}));
  candidates.push_back(Make({101, "eth0", {"192.168.1.2"}, true}));
  // Of 22 candidates, the routed eth0 and then dummy0, with its address beyond link-local, take
  // the two places. The 20 veths remain for a single reason, hence one line: twelve are named and
  // 20 - 12 = 8 are counted.
  const LinkChoice choice = ChooseLinks(candidates, {}, 2);
  EXPECT_EQ(Names(choice.used), (std::vector<std::string>{"dummy0", "eth0"}));
  const std::vector<std::string> lines = DescribeLeftOut(choice, 2);
  // Has to be fatal, since the checks below index into the list.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("at most 2 interfaces are used"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("only link-local addresses"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("veth0, veth1, "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" and 8 more"), std::string::npos) << "twelve named, the rest counted: " << lines[0];

  // With one place only eth0 fits. dummy0 is now left out for want of a route and the veths for
  // their link-local addresses, so there are two lines, with dummy0's first.
  const LinkChoice tight = ChooseLinks(candidates, {}, 1);
  const std::vector<std::string> two = DescribeLeftOut(tight, 1);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0].find("no default, gateway or multicast route: dummy0"), std::string::npos) << two[0];
  // All 22 fit within 64, and with nothing left out there must be no message at all.
  EXPECT_TRUE(DescribeLeftOut(ChooseLinks(candidates, {}, 64), 64).empty());
}

}  // namespace
}  // namespace quorvel

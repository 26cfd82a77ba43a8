// Who counts as on a link: the source check of responses (RFC 6762 sections
// 6 and 11) and of askers that may get a unicast reply, for IPv4 subnets and
// IPv6 link-local addresses and prefixes.
#include "mdnsbackend/mdns_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "dnswire/dns_types.h"

namespace quorvel {
namespace {

// Builds an interface address from text. Only the IPv6 branch sets the family; IPv4 relies on the
// default of the type.
platform::InterfaceAddress Address(const std::string& text, std::uint8_t prefix) {
  platform::InterfaceAddress a;
  a.prefix_length = prefix;
  if (text.find(':') != std::string::npos) {
    a.ip.family = platform::IpFamily::kIPv6;
    inet_pton(AF_INET6, text.c_str(), a.ip.bytes.data());
  } else {
    inet_pton(AF_INET, text.c_str(), a.ip.bytes.data());
  }
  return a;
}

// Only the family and bytes of the parsed address are used, so the prefix of 0 has no effect. The
// port is stored in network byte order, as a peer carries it.
MdnsPeer Peer(const std::string& text, std::uint16_t port = 5353) {
  const platform::InterfaceAddress a = Address(text, 0);
  MdnsPeer p;
  p.kind = a.ip.family == platform::IpFamily::kIPv6 ? MdnsPeer::Kind::kIPv6 : MdnsPeer::Kind::kIPv4;
  p.address = a.ip.bytes;
  p.port = dns::ToNetwork16(port);
  return p;
}

struct SourceCase {
  const char* what;
  const char* source;
  std::uint16_t port;
  bool believed;
};

class ResponseSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ResponseSource, IsBelievedOnlyFromPort5353OnTheLinksOwnNetworks) {
  MdnsLinkInfo link{
      3, "q0", {Address("192.168.7.10", 24), Address("10.1.0.1", 32), Address("2001:db8:5::1", 64)}, true, true};
  const SourceCase& c = GetParam();
  EXPECT_EQ(BelievedResponder(link, Peer(c.source, c.port)), c.believed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResponseSource,
                         ::testing::Values(SourceCase{"IPv4 in the subnet", "192.168.7.200", 5353, true},
                                           SourceCase{"IPv4 outside the subnet", "192.168.8.1", 5353, false},
                                           SourceCase{"IPv4 from another port", "192.168.7.200", 53, false},
                                           SourceCase{"IPv4 beside a /32 address", "10.1.0.2", 5353, false},
                                           SourceCase{"IPv4 the /32 address itself", "10.1.0.1", 5353, true},
                                           SourceCase{"IPv6 link-local", "fe80::1234", 5353, true},
                                           SourceCase{"IPv6 in the link's prefix", "2001:db8:5::99", 5353, true},
                                           SourceCase{"IPv6 outside the link's prefix", "2001:db8:6::1", 5353, false},
                                           SourceCase{"IPv6 link-local from another port", "fe80::1", 40000, false}),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in case names, so
                           // "a /32 address" becomes "a__32_address". Descriptions must still
                           // differ after this. The cast is needed because isalnum is undefined
                           // for negative char values.
                           std::string s = info.param.what;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

TEST(LinkAddresses, TheGroupIsNobodysAddressAndAnotherLinksSubnetIsNotThisOnes) {
  const MdnsLinkInfo eth{2, "eth0", {Address("192.168.1.5", 24)}, true, false};
  const MdnsLinkInfo lab{4, "lab0", {Address("10.9.0.1", 16)}, true, false};
  // A default-constructed peer stands for the multicast group here, and it must not count as a
  // host on the link.
  EXPECT_FALSE(OnLink(eth, MdnsPeer{}));
  EXPECT_TRUE(OnLink(lab, Peer("10.9.200.3")));
  EXPECT_FALSE(OnLink(eth, Peer("10.9.200.3"))) << "a lab host heard on the uplink is not believed";
}

TEST(LinkAddresses, AnIpv6LinkLocalPeerIsReachedThroughTheLinkItWasHeardOn) {
  const platform::SocketAddress local = SocketAddressOf(Peer("fe80::2"), 7);
  // The same link-local address can exist on several links, so the interface index goes along as
  // the scope. A global address needs none and gets 0, while the IPv6 group is again bound to one
  // link.
  EXPECT_EQ(local.scope, 7u);
  EXPECT_EQ(SocketAddressOf(Peer("2001:db8::2"), 7).scope, 0u);
  EXPECT_EQ(GroupAddress(platform::IpFamily::kIPv6, 7).scope, 7u);
  // The port in a socket address is in network byte order and is converted back before the
  // comparison.
  EXPECT_EQ(dns::FromNetwork16(GroupAddress(platform::IpFamily::kIPv4, 7).port), 5353);
}

}  // namespace
}  // namespace quorvel

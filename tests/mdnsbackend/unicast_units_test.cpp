// The parts of browsing beyond the link that need no network: which names
// the multicast stack keeps, the reverse-mapping domains of the networks,
// the questions that list domains, and the records a DNS update adds.
#include <gtest/gtest.h>

#include "dnswire/dns_types.h"
#include "dnswire/unicast_message.h"
#include "mdnsbackend/asked_hosts.h"
#include "mdnsbackend/domain_enumeration.h"
#include "mdnsbackend/unicast_operations.h"
#include "mdnsbackend/unicast_register.h"
#include "platform/ip_address_text.h"

namespace quorvel {
namespace {

// Fixed names, addresses and service data go straight into back-end functions, and the strings,
// indexes or record bytes that come back are compared exactly. A row of the name table pairs a
// name with the answer IsLinkLocalName must give, and one parameterized test runs them all. The
// reverse-domain case describes its interfaces through a small helper, and the registration case
// builds an operation only to ask it for names and records. Expected lists are compared element by
// element, so their order is part of what is checked.
struct NameCase {
  const char* name;
  bool link_local;
};

class LinkLocalNames : public testing::TestWithParam<NameCase> {};

TEST_P(LinkLocalNames, StayWithTheMulticastStack) {
  EXPECT_EQ(IsLinkLocalName(GetParam().name), GetParam().link_local) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkLocalNames,
    testing::Values(NameCase{"local.", true}, NameCase{"local", true}, NameCase{"LOCAL.", true},
                    NameCase{"printer.local.", true}, NameCase{"_services._dns-sd._udp.local", true},
                    NameCase{"4.3.254.169.in-addr.arpa.", true},
                    NameCase{"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.e.f.ip6.arpa.", true},
                    NameCase{"example.test.", false}, NameCase{"notlocal.", false},
                    NameCase{"local.example.test.", false}, NameCase{"0.1.168.192.in-addr.arpa.", false}));

TEST(GoesBeyondLink, EmptyDomainStaysAndAskedHostGoes) {
  // With interface index 0 the domain alone decides, and an empty or null domain counts as the
  // link.
  EXPECT_FALSE(GoesBeyondLink(0, ""));
  EXPECT_FALSE(GoesBeyondLink(0, nullptr));
  EXPECT_FALSE(GoesBeyondLink(3, "local."));
  EXPECT_TRUE(GoesBeyondLink(0, "example.test"));
  const auto host = platform::ParseIpAddress("10.2.0.2");
  const auto index = AskedHostIndex(*host);
  ASSERT_TRUE(index);
  EXPECT_EQ(AskedHostIndex(*host), index);  // the same host keeps its index
  // An index handed out for an asked host outweighs the domain: even local. goes beyond the link
  // with it.
  EXPECT_TRUE(GoesBeyondLink(*index, "local."));
  EXPECT_EQ(platform::IpAddressText(*AskedHost(*index)), "10.2.0.2");
  // Only one host has been asked for here, so the next index is still unassigned and gives no
  // host. A second host asked for earlier in this test would break this line.
  EXPECT_FALSE(AskedHost(*index + 1));
  EXPECT_FALSE(AskedHost(7));
}

// The texts must be valid address literals, because the parsed value is used without a check, and
// a prefix must fit in eight bits.
platform::NetInterface Interface(bool up, bool loopback, std::vector<std::pair<const char*, int>> addresses) {
  platform::NetInterface n;
  n.up = up;
  n.loopback = loopback;
  for (const auto& [text, prefix] : addresses)
    n.addresses.push_back({*platform::ParseIpAddress(text), static_cast<std::uint8_t>(prefix)});
  return n;
}

TEST(ReverseMappingDomains, OneForEachNetworkOfTheInterfacesThatAreUp) {
  const auto domains = ReverseMappingDomains({
      Interface(true, false, {{"192.168.1.100", 24}, {"169.254.3.4", 16}, {"fe80::1", 64}}),
      Interface(true, false, {{"192.168.1.7", 24}, {"10.53.0.1", 16}, {"2001:db8:1:2::5", 64}}),
      Interface(false, false, {{"172.16.0.1", 24}}),
      Interface(true, true, {{"127.0.0.1", 8}}),
  });
  EXPECT_EQ(domains, (std::vector<std::string>{
                         // RFC 6763 section 11's own example
                         "0.1.168.192.in-addr.arpa.",
                         "0.0.53.10.in-addr.arpa.",
                         "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.0.0.1.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa.",
                     }));
}

TEST(DomainQuestions, BrowseAndRegistrationKinds) {
  // The domain is given without a final dot, yet the question names must end in one.
  const auto browse = DomainQuestions(kDNSServiceFlagsBrowseDomains, {"example.test"});
  ASSERT_EQ(browse.size(), 3u);
  EXPECT_EQ(browse[0].name, "b._dns-sd._udp.example.test.");
  EXPECT_FALSE(browse[0].default_domain);
  EXPECT_EQ(browse[1].name, "db._dns-sd._udp.example.test.");
  EXPECT_TRUE(browse[1].default_domain);
  EXPECT_EQ(browse[2].name, "lb._dns-sd._udp.example.test.");
  // Two domains with two questions each make four, and both questions of the first domain come
  // before those of the second.
  const auto reg = DomainQuestions(kDNSServiceFlagsRegistrationDomains, {"a.", "b."});
  ASSERT_EQ(reg.size(), 4u);
  EXPECT_EQ(reg[0].name, "r._dns-sd._udp.a.");
  EXPECT_EQ(reg[1].name, "dr._dns-sd._udp.a.");
}

TEST(UnicastRegisterRecords, ServiceHostAndTypeList) {
  TUnicastRegister op({"Far Printer", "_ipp._tcp.", "example.test.", "box", 631, {}, false});
  // A host without a dot gets the domain appended; printer.other.test below already has dots and
  // gains only the final one.
  EXPECT_EQ(op.HostName(), "box.example.test.");
  // A dot inside the instance name is escaped, or it would read as a label boundary. Spaces stay
  // as they are.
  EXPECT_EQ(op.InstanceName("My.Printer"), "My\\.Printer._ipp._tcp.example.test.");
  // One address gives five records: the type's pointer, SRV, TXT, the address and the type list's
  // entry. Each further address would shift the last index.
  const auto records = op.Records("Far Printer", {*platform::ParseIpAddress("10.53.0.1")});
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].name, "_ipp._tcp.example.test.");
  EXPECT_EQ(records[0].type, dns::kTypePTR);
  EXPECT_EQ(records[1].name, "Far Printer._ipp._tcp.example.test.");
  EXPECT_EQ(records[1].type, dns::kTypeSRV);
  EXPECT_EQ(records[2].rdata, std::vector<std::uint8_t>{0});  // no pairs: the empty TXT record
  EXPECT_EQ(records[3].name, "box.example.test.");
  EXPECT_EQ(records[3].rdata, (std::vector<std::uint8_t>{10, 53, 0, 1}));
  // The type list's entry comes last: it is the one record not taken back.
  EXPECT_EQ(records[4].name, "_services._dns-sd._udp.example.test.");
  EXPECT_EQ(records[4].rdata, *unicast::NameRdata("_ipp._tcp.example.test."));
  TUnicastRegister named({"P", "_ipp._tcp.", "example.test.", "printer.other.test", 631, {}, false});
  EXPECT_EQ(named.HostName(), "printer.other.test.");
}

}  // namespace
}  // namespace quorvel

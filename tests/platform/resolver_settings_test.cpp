// The system's resolver settings as resolv.conf writes them, and IP
// addresses in their text forms; no sockets.
#include "platform/resolver_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ip_address_text.h"

namespace quorvel::platform {
namespace {

// Leaves out port and scope, so the tests check those two separately.
std::string Text(const SocketAddress& a) { return IpAddressText(a.ip); }

// A port as the socket layer holds it: its bytes in network order.
std::uint16_t PortInMemory(std::uint16_t port) {
  // Port 53 gives the bytes 00 35. Copying them unchanged into the integer reads as 0x3500 on a
  // little-endian machine and as 0x0035 on a big-endian one, so the expected value fits either.
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  std::uint16_t out = 0;
  std::memcpy(&out, bytes, 2);
  return out;
}

TEST(ResolvConf, NameServersAndTheLastSearchLine) {
  // The search line replaces the domain line before it, and the bad address costs only its own
  // line.
  const ResolverSettings s = ParseResolvConf(
      "# written by hand\n"
      "nameserver 127.0.0.1\n"
      "nameserver fe80::1%2   ; a comment\n"
      "nameserver not-an-address\n"
      "domain corp.example\n"
      "search example.test lab.example.test. example.test\n"
      "options ndots:2\n");
  ASSERT_EQ(s.name_servers.size(), 2u);
  EXPECT_EQ(Text(s.name_servers[0]), "127.0.0.1");
  EXPECT_EQ(s.name_servers[0].port, PortInMemory(53));
  EXPECT_EQ(Text(s.name_servers[1]), "fe80::1");
  // The numeric zone after % becomes the scope and is not part of the address text.
  EXPECT_EQ(s.name_servers[1].scope, 2u);
  // Names get a final dot before duplicates are dropped: "example.test" and "example.test." become
  // one entry, in the place of the first.
  EXPECT_EQ(s.search_domains, (std::vector<std::string>{"example.test.", "lab.example.test."}));
}

TEST(ResolvConf, EmptyAndJunk) {
  EXPECT_TRUE(ParseResolvConf("").name_servers.empty());
  // Keywords without a value add nothing, and a line that starts with control bytes is not taken
  // for a nameserver line.
  const ResolverSettings s = ParseResolvConf("nameserver\nsearch\n\x01\x02 nameserver 1.2.3.4\n");
  EXPECT_TRUE(s.name_servers.empty());
  EXPECT_TRUE(s.search_domains.empty());
}

struct AddressCase {
  const char* text;
  const char* shown;  // null: not an address
};

class IpAddressTexts : public testing::TestWithParam<AddressCase> {};

TEST_P(IpAddressTexts, ReadAndWritten) {
  const auto ip = ParseIpAddress(GetParam().text);
  if (GetParam().shown == nullptr) {
    EXPECT_FALSE(ip) << GetParam().text;
    return;
  }
  ASSERT_TRUE(ip) << GetParam().text;
  EXPECT_EQ(IpAddressText(*ip), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IpAddressTexts,
    testing::Values(AddressCase{"10.2.0.2", "10.2.0.2"}, AddressCase{"255.255.255.255", "255.255.255.255"},
                    AddressCase{"256.1.1.1", nullptr}, AddressCase{"1.2.3", nullptr}, AddressCase{"01.2.3.4", nullptr},
                    AddressCase{"1.2.3.4.", nullptr}, AddressCase{"::1", "::1"}, AddressCase{"::", "::"},
                    AddressCase{"FD00:0:0:0:0:0:0:1", "fd00::1"},
                    AddressCase{"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
                    AddressCase{"::ffff:192.0.2.1", "::ffff:c000:201"}, AddressCase{"1::2::3", nullptr},
                    AddressCase{"12345::", nullptr}, AddressCase{"1:2:3:4:5:6:7:8:9", nullptr},
                    AddressCase{"host.example", nullptr}, AddressCase{"", nullptr}));

TEST(IpAddressTexts, ZoneIsTakenOff) {
  std::string zone;
  const auto ip = ParseIpAddress("fe80::2%eth0", &zone);
  ASSERT_TRUE(ip);
  EXPECT_EQ(zone, "eth0");
  // A percent sign with no zone after it makes the whole text invalid.
  EXPECT_FALSE(ParseIpAddress("fe80::2%"));
}

}  // namespace
}  // namespace quorvel::platform

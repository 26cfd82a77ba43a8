// The avahi back-end's parts that need no daemon: what the watchers of a
// shared browser hear, names between wire and text form, error codes and
// interface indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avahibackend/avahi_errors.h"
#include "avahibackend/avahi_names.h"
#include "avahibackend/avahi_operations.h"
#include "avahibackend/browsed_items.h"

namespace quorvel::avahi {
namespace {

constexpr int kIPv4 = AVAHI_PROTO_INET;
constexpr int kIPv6 = AVAHI_PROTO_INET6;

BrowsedItem Instance(const std::string& name, const std::string& domain = "local") {
  BrowsedItem item;
  item.name = name;
  item.type = "_ipp._tcp";
  item.domain = domain;
  return item;
}

// ---- BrowsedItems: one appearance per item, one departure ----

TEST(BrowsedItems, AnItemSeenOnTwoProtocolsAppearsOnceAndGoesWithTheLast) {
  BrowsedItems items;
  EXPECT_TRUE(items.Seen(Instance("P"), 2, kIPv4));
  EXPECT_FALSE(items.Seen(Instance("P"), 2, kIPv6));
  EXPECT_FALSE(items.Seen(Instance("P"), 3, kIPv4));  // another interface
  BrowsedItem gone;
  EXPECT_FALSE(items.Lost(Instance("P"), 2, kIPv4, gone));
  EXPECT_FALSE(items.Lost(Instance("P"), 3, kIPv4, gone));
  EXPECT_TRUE(items.Lost(Instance("P"), 2, kIPv6, gone));
  EXPECT_EQ(gone.name, "P");
  EXPECT_EQ(gone.interface, 2);  // as first seen
  EXPECT_TRUE(items.Empty());
}

TEST(BrowsedItems, ALossOfWhatWasNeverSeenChangesNothing) {
  BrowsedItems items;
  items.Seen(Instance("P"), 2, kIPv4);
  BrowsedItem gone;
  EXPECT_FALSE(items.Lost(Instance("Q"), 2, kIPv4, gone));
  EXPECT_FALSE(items.Lost(Instance("P"), 2, kIPv6, gone));
  EXPECT_EQ(items.Present().size(), 1u);
}

TEST(BrowsedItems, RecordsDifferByTheirDataAndServicesByTheirNames) {
  BrowsedItems items;
  BrowsedItem a;
  a.name = "host.local";
  a.rrclass = 1;
  a.rrtype = 1;
  a.rdata = {10, 0, 0, 1};
  BrowsedItem b = a;
  b.rdata = {10, 0, 0, 2};
  EXPECT_TRUE(items.Seen(a, 2, kIPv4));
  EXPECT_TRUE(items.Seen(b, 2, kIPv4));
  EXPECT_TRUE(items.Seen(Instance("P"), 2, kIPv4));
  EXPECT_TRUE(items.Seen(Instance("P", "example.com"), 2, kIPv4));
  EXPECT_EQ(items.Present().size(), 4u);
}

// After a new connection: what is seen again stays without a second
// appearance; what is not goes at the first all-for-now.
TEST(BrowsedItems, AfterReconnectingOnlyTheUnconfirmedGo) {
  BrowsedItems items;
  items.Seen(Instance("Stays"), 2, kIPv4);
  items.Seen(Instance("Leaves"), 2, kIPv4);
  items.MarkAllUnconfirmed();
  EXPECT_FALSE(items.Seen(Instance("Stays"), 2, kIPv4)) << "a second appearance of a known item";
  EXPECT_TRUE(items.Seen(Instance("New"), 2, kIPv4));
  BrowsedItem gone;
  // An unconfirmed item does not go by a loss on the new connection alone.
  EXPECT_FALSE(items.Lost(Instance("Leaves"), 2, kIPv4, gone));
  const std::vector<BrowsedItem> taken = items.TakeUnconfirmed();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].name, "Leaves");
  EXPECT_EQ(items.Present().size(), 2u);
  EXPECT_TRUE(items.TakeUnconfirmed().empty());
  EXPECT_EQ(items.TakeAll().size(), 2u);
  EXPECT_TRUE(items.Empty());
}

// ---- names ----

struct WireCase {
  const char* what;
  std::vector<std::uint8_t> wire;
  const char* text;  // nullptr: refused
  std::size_t used;
};

class WireNames : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireNames, TextFormOrRefusal) {
  const WireCase& c = GetParam();
  std::size_t used = 0;
  const auto text = WireNameToText(c.wire.data(), c.wire.size(), used);
  if (c.text == nullptr) {
    EXPECT_FALSE(text.has_value());
    return;
  }
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, c.text);
  EXPECT_EQ(used, c.used);
}

std::vector<std::uint8_t> LongName(std::size_t labels) {
  std::vector<std::uint8_t> wire;
  for (std::size_t i = 0; i < labels; ++i) {
    wire.push_back(63);
    wire.insert(wire.end(), 63, 'a');
  }
  wire.push_back(0);
  return wire;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WireNames,
    ::testing::Values(
        WireCase{"host", {4, 'h', 'o', 's', 't', 5, 'l', 'o', 'c', 'a', 'l', 0, 99}, "host.local.", 12},
        WireCase{"root", {0}, ".", 1},
        WireCase{"dot_and_backslash", {3, 'a', '.', '\\', 0}, "a\\.\\\\.", 5},
        WireCase{"blank_and_control", {3, 'a', ' ', 1, 0}, "a\\032\\001.", 5},
        WireCase{"utf8_stays", {3, 'B', 0xC3, 0xBC, 0}, "B\xC3\xBC.", 5},
        WireCase{"no_final_zero", {4, 'h', 'o', 's', 't'}, nullptr, 0},
        WireCase{"label_past_the_end", {9, 'h', 'o', 0}, nullptr, 0},
        WireCase{"compression_pointer", {0xC0, 0x0C}, nullptr, 0},
        WireCase{"empty_data", {}, nullptr, 0}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.what); });

TEST(AvahiNames, NamesPastTwoHundredFiftyFiveBytesAreRefused) {
  std::size_t used = 0;
  const auto three = LongName(3);
  EXPECT_TRUE(WireNameToText(three.data(), three.size(), used).has_value());
  const auto four = LongName(4);  // 257 bytes
  EXPECT_FALSE(WireNameToText(four.data(), four.size(), used).has_value());
}

TEST(AvahiNames, FinalDotsAreTheUnescapedOnesOnly) {
  EXPECT_TRUE(EndsWithDot("local."));
  EXPECT_FALSE(EndsWithDot("a\\."));
  EXPECT_TRUE(EndsWithDot("a\\\\."));
  EXPECT_FALSE(EndsWithDot(""));
  EXPECT_EQ(WithDot("_ipp._tcp"), "_ipp._tcp.");
  EXPECT_EQ(WithDot("_ipp._tcp."), "_ipp._tcp.");
  EXPECT_EQ(WithoutDot("local."), "local");
  EXPECT_EQ(WithoutDot("a\\."), "a\\.");
  EXPECT_EQ(WithoutDot("."), ".");
}

TEST(AvahiNames, AnInstanceNameIsOneLabelWhateverItHolds) {
  EXPECT_EQ(ServiceInstanceName("Mr. Smith's Printer", "_ipp._tcp", "local"),
            "Mr\\.\\032Smith's\\032Printer._ipp._tcp.local.");
  EXPECT_EQ(ServiceInstanceName("a\\b", "_ipp._tcp.", "local."), "a\\\\b._ipp._tcp.local.");
}

// ---- error codes and interfaces ----

TEST(AvahiErrors, DaemonCodesBecomeTheInterfacesCodes) {
  const std::pair<int, DNSServiceErrorType> cases[] = {
      {AVAHI_OK, kDNSServiceErr_NoError},
      {AVAHI_ERR_NO_DAEMON, kDNSServiceErr_Unknown},
      {AVAHI_ERR_DISCONNECTED, kDNSServiceErr_Unknown},
      {AVAHI_ERR_TOO_MANY_OBJECTS, kDNSServiceErr_Unknown},
      {AVAHI_ERR_COLLISION, kDNSServiceErr_NameConflict},
      {AVAHI_ERR_INVALID_SERVICE_TYPE, kDNSServiceErr_BadParam},
      {AVAHI_ERR_INVALID_DOMAIN_NAME, kDNSServiceErr_BadParam},
      {AVAHI_ERR_INVALID_INTERFACE, kDNSServiceErr_BadParam},
      {AVAHI_ERR_INVALID_SERVICE_NAME, kDNSServiceErr_BadParam},
      {AVAHI_ERR_FAILURE, kDNSServiceErr_Unknown},
  };
  for (const auto& [avahi, dnssd] : cases) EXPECT_EQ(ToDnsSdError(avahi), dnssd) << avahi;
}

TEST(AvahiInterfaces, ZeroMeansEveryInterfaceBothWays) {
  EXPECT_EQ(ToAvahiInterface(0), AVAHI_IF_UNSPEC);
  EXPECT_EQ(ToAvahiInterface(3), 3);
  // An index the daemon cannot hold is never taken for "every interface".
  EXPECT_NE(ToAvahiInterface(0xFFFFFFFFu), AVAHI_IF_UNSPEC);
  EXPECT_LT(ToAvahiInterface(0xFFFFFFFFu), -1);
  EXPECT_EQ(ToDnsSdInterface(AVAHI_IF_UNSPEC), 0u);
  EXPECT_EQ(ToDnsSdInterface(7), 7u);
}

}  // namespace
}  // namespace quorvel::avahi

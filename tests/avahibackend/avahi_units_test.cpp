// The avahi back-end's parts that need no daemon: what the watchers of a
// shared browser hear, names, error codes and interface indexes.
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

TEST(AvahiNames, AnInstanceNameIsOneLabelWhateverItHolds) {
  const std::pair<const char*, const char*> cases[] = {
      {"Mr. Smith's Printer", "Mr\\.\\032Smith's\\032Printer._ipp._tcp.local."},
      {"a\\b", "a\\\\b._ipp._tcp.local."},
      {"tab\there", "tab\\009here._ipp._tcp.local."},
      {"B\xC3\xBCro", "B\xC3\xBCro._ipp._tcp.local."},  // UTF-8 stays
  };
  for (const auto& [name, full] : cases) EXPECT_EQ(ServiceInstanceName(name, "_ipp._tcp.", "local"), full) << name;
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

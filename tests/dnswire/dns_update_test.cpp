// DNS UPDATE messages as RFC 2136 lays them out: the zone, prerequisites,
// added records and single deletions, byte for byte.
#include "dnswire/dns_update.h"

#include <gtest/gtest.h>

#include "dnswire/dns_types.h"
#include "wire_bytes.h"

namespace quorvel::unicast {
namespace {

using test::wire_bytes;

TEST(DnsUpdate, LaysOutZonePrerequisitesAndUpdates) {
  UpdateRequest r;
  r.zone = "example.test.";
  r.absent = {{"P._ipp._tcp.example.test.", dns::kTypeSRV}};
  r.add = {{"_ipp._tcp.example.test.", dns::kTypePTR, 120, *NameRdata("P._ipp._tcp.example.test.")}};
  r.remove = {{"h.example.test.", dns::kTypeA, 0, {10, 0, 0, 1}}};
  const auto m = BuildUpdate(0x0101, r);
  ASSERT_TRUE(m);
  wire_bytes w;
  w.u16(0x0101).u16(0x2800).u16(1).u16(1).u16(2).u16(0);  // opcode UPDATE; zone 1, prerequisite 1, updates 2
  w.name({"example", "test"}).question(6, 1);             // zone: SOA IN
  w.name({"P", "_ipp", "_tcp", "example", "test"}).rr(33, 0, 0, 254);  // SRV RRset does not exist: class NONE
  w.name({"_ipp", "_tcp", "example", "test"}).rr(12, 26, 120, 1).name({"P", "_ipp", "_tcp", "example", "test"});
  w.name({"h", "example", "test"}).rr(1, 4, 0, 254).bytes({10, 0, 0, 1});  // delete this A record: class NONE, TTL 0
  EXPECT_EQ(*m, w.b);
}

TEST(DnsUpdate, SrvDataAndBadNames) {
  const auto srv = SrvRdata(0, 0, 631, "h.example.test.");
  ASSERT_TRUE(srv);
  EXPECT_EQ(srv->size(), 6u + 16u);
  EXPECT_EQ((*srv)[4], 631 >> 8);
  EXPECT_FALSE(SrvRdata(0, 0, 1, "a..b"));
  UpdateRequest r;
  r.zone = "bad..zone";
  EXPECT_FALSE(BuildUpdate(1, r));
}

TEST(DnsUpdate, ResponseCodesInWords) {
  EXPECT_EQ(ResponseCodeText(dns::kRcodeRefused).rfind("REFUSED", 0), 0u);
  EXPECT_EQ(ResponseCodeText(dns::kRcodeNotAuth).rfind("NOTAUTH", 0), 0u);
  EXPECT_EQ(ResponseCodeText(dns::kRcodeBadSig).rfind("BADSIG", 0), 0u);
  EXPECT_EQ(ResponseCodeText(42), "response code 42");
}

}  // namespace
}  // namespace quorvel::unicast

// The unicast DNS message reader and query builder: bytes as name servers and
// mDNS responders send them, with compression, EDNS0, truncation, record data
// this reader does not look into, and faults that cost one record or the rest.
#include "dnswire/unicast_message.h"

#include <gtest/gtest.h>

#include "dnswire/dns_types.h"
#include "wire_bytes.h"

namespace quorvel::unicast {
namespace {

using test::wire_bytes;

std::optional<Message> Parse(const wire_bytes& w) { return ParseMessage(w.b.data(), w.b.size()); }

TEST(UnicastQuery, OffersEdnsBufferAndAsksRecursion) {
  const auto q = BuildQuery(0xBEEF, "_ipp._tcp.example.test.", dns::kTypePTR, dns::kClassIN, {true, 4096});
  ASSERT_TRUE(q);
  wire_bytes want;
  want.u16(0xBEEF).u16(0x0100).u16(1).u16(0).u16(0).u16(1);  // id, RD, one question, one additional
  want.name({"_ipp", "_tcp", "example", "test"}).question(12, 1);
  want.u8(0).u16(41).u16(4096).u32(0).u16(0);  // OPT: root, 4096-byte buffer, no DO bit, no options
  EXPECT_EQ(*q, want.b);
}

TEST(UnicastQuery, OneShotMulticastQueryHasNoOptAndNoRecursion) {
  const auto q = BuildQuery(7, "_http._tcp.local.", dns::kTypePTR, dns::kClassIN, {false, 0});
  ASSERT_TRUE(q);
  EXPECT_EQ((*q)[2], 0);   // no RD
  EXPECT_EQ((*q)[11], 0);  // no additional record
}

TEST(UnicastQuery, RefusesWhatCannotBeAName) {
  EXPECT_FALSE(BuildQuery(1, std::string(64, 'a') + ".test.", dns::kTypeA, dns::kClassIN, {}));
  EXPECT_FALSE(BuildQuery(1, "a..test.", dns::kTypeA, dns::kClassIN, {}));
}

// A name server's answer to a PTR question: compressed names everywhere.
wire_bytes BrowseAnswer() {
  wire_bytes w;
  w.header(1, 2, 1, 2, 0x8580, 0x4242);  // response, AA, RD, RA
  const unsigned qname = static_cast<unsigned>(w.size());
  const unsigned zone = qname + 10;  // "example.test." inside it
  w.name({"_ipp", "_tcp", "example", "test"}).question(12, 1);
  w.pointer(qname).rr(12, 14, 3600);  // PTR: "Far Printer" + a pointer to the type
  const unsigned instance = static_cast<unsigned>(w.size());
  w.name({"Far Printer"}, static_cast<int>(qname));
  w.pointer(qname).rr(12, 2, 3600).pointer(instance);  // the same instance, by pointer
  // Authority: the zone's SOA, its two names pointers.
  w.pointer(zone).rr(6, 2 + 2 + 20, 60).pointer(zone).pointer(zone).u32(1).u32(2).u32(3).u32(4).u32(30);
  w.pointer(instance).rr(33, 8, 120).u16(0).u16(5).u16(631).pointer(zone);  // SRV
  w.u8(0).u16(41).u16(1232).u32(0x01000000).u16(0);                         // OPT, extended rcode 1
  return w;
}

TEST(UnicastResponse, ReadsEverySectionWithNamesUncompressed) {
  const auto m = Parse(BrowseAnswer());
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->complete);
  EXPECT_EQ(m->header.id, 0x4242);
  EXPECT_TRUE(m->header.response);
  EXPECT_TRUE(m->header.authoritative);
  EXPECT_FALSE(m->header.truncated);
  ASSERT_EQ(m->questions.size(), 1u);
  EXPECT_EQ(m->questions[0].name, "_ipp._tcp.example.test.");
  ASSERT_EQ(m->answers.size(), 2u);
  EXPECT_EQ(m->answers[0].ttl, 3600u);
  EXPECT_EQ(NameData(m->answers[0]), "Far Printer._ipp._tcp.example.test.");
  EXPECT_EQ(m->answers[0].rdata, m->answers[1].rdata);  // the same name, whatever the compression
  ASSERT_EQ(m->authority.size(), 1u);
  const auto soa = ParseSoa(m->authority[0]);
  ASSERT_TRUE(soa);
  EXPECT_EQ(soa->primary, "example.test.");
  EXPECT_EQ(soa->minimum, 30u);
  ASSERT_EQ(m->additional.size(), 1u);  // the OPT record is taken out
  const auto srv = ParseSrv(m->additional[0]);
  ASSERT_TRUE(srv);
  EXPECT_EQ(srv->port, 631);
  EXPECT_EQ(srv->weight, 5);
  EXPECT_EQ(srv->target, "example.test.");
  EXPECT_EQ(m->edns_udp_size, 1232);
  EXPECT_EQ(m->header.rcode, 16);  // extended: 1 << 4 | 0
}

TEST(UnicastResponse, TellsTruncation) {
  wire_bytes w;
  w.header(1, 0, 0, 0, 0x8300, 9).name({"big", "example", "test"}).question(16, 1);
  const auto m = Parse(w);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->header.truncated);
  EXPECT_TRUE(m->answers.empty());
}

// python3-zeroconf answers with an NSEC record whose window block is empty;
// some readers drop the whole message for it.
TEST(UnicastResponse, KeepsTheRestBesideAnNsecWithAnEmptyWindowBlock) {
  wire_bytes w;
  w.header(1, 1, 0, 2, 0x8400, 0x1234);
  const unsigned qname = static_cast<unsigned>(w.size());
  w.name({"_http", "_tcp", "local"}).question(12, 1);
  const unsigned local = qname + 11;                                           // after "_http" and "_tcp"
  w.pointer(qname).rr(12, 10, 10).name({"Far Web"}, static_cast<int>(qname));  // PTR
  const unsigned host = static_cast<unsigned>(w.size());
  w.name({"farhost"}, static_cast<int>(local)).rr(47, 2 + 2, 10).pointer(host).u8(0).u8(0);  // NSEC: window 0, length 0
  w.pointer(host).rr(1, 4, 10).bytes({10, 2, 0, 2});                                         // A of farhost.local.
  const auto m = Parse(w);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->complete);
  ASSERT_EQ(m->answers.size(), 1u);
  EXPECT_EQ(NameData(m->answers[0]), "Far Web._http._tcp.local.");
  ASSERT_EQ(m->additional.size(), 2u);
  EXPECT_EQ(m->additional[0].type, dns::kTypeNSEC);
  EXPECT_EQ(m->additional[1].name, "farhost.local.");
  EXPECT_EQ(m->additional[1].rdata, (std::vector<std::uint8_t>{10, 2, 0, 2}));
}

struct FaultCase {
  const char* what;
  wire_bytes bytes;
  std::size_t answers_kept;
  bool complete;
};

class UnicastResponseFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(UnicastResponseFaults, KeepWhatCameBefore) {
  const auto m = Parse(GetParam().bytes);
  ASSERT_TRUE(m) << GetParam().what;
  EXPECT_EQ(m->answers.size(), GetParam().answers_kept) << GetParam().what;
  EXPECT_EQ(m->complete, GetParam().complete) << GetParam().what;
}

wire_bytes TwoAnswers(unsigned second_type, std::initializer_list<unsigned> second_data) {
  wire_bytes w;
  w.header(0, 2).name({"a", "test"}).rr(1, 4).bytes({1, 2, 3, 4});
  w.pointer(12).rr(second_type, static_cast<unsigned>(second_data.size())).bytes(second_data);
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnicastResponseFaults,
    testing::Values(
        // A PTR whose name points forward costs that record only.
        FaultCase{"PTR pointing forward", TwoAnswers(12, {0xC0, 0x40}), 1, true},
        // An SRV too short for its fixed part likewise.
        FaultCase{"SRV without a target", TwoAnswers(33, {0, 0, 0, 0, 0x02, 0x77}), 1, true},
        // Data running past the message ends the message.
        FaultCase{"data past the end",
                  [] {
                    wire_bytes w = TwoAnswers(16, {3, 'a', 'b', 'c'});
                    w.b[w.b.size() - 5] = 9;  // the second record's length says 9
                    return w;
                  }(),
                  1, false},
        // A count that claims more than is there.
        FaultCase{"count too high",
                  [] {
                    wire_bytes w = TwoAnswers(1, {5, 6, 7, 8});
                    w.b[7] = 3;
                    return w;
                  }(),
                  2, false},
        // An owner name of 64 three-byte labels: 257 bytes on the wire, past
        // RFC 1035's 255.
        FaultCase{"owner name over 255 bytes",
                  [] {
                    wire_bytes w;
                    w.header(0, 2).name({"a"}).rr(1, 4).bytes({1, 2, 3, 4});
                    for (int i = 0; i < 64; ++i) w.u8(3).bytes({'a', 'b', 'c'});
                    w.u8(0).rr(1, 4).bytes({1, 2, 3, 4});
                    return w;
                  }(),
                  1, false},
        // A pointer loop in an owner name.
        FaultCase{"owner name loops",
                  [] {
                    wire_bytes w;
                    w.header(0, 2).name({"a"}).rr(1, 4).bytes({1, 2, 3, 4}).pointer(29).rr(1, 4).bytes({1, 2, 3, 4});
                    return w;
                  }(),
                  1, false}));

TEST(UnicastResponse, NoHeaderNoMessage) {
  const std::uint8_t short_bytes[11] = {};
  EXPECT_FALSE(ParseMessage(short_bytes, sizeof short_bytes));
  EXPECT_FALSE(ParseMessage(nullptr, 0));
}

TEST(UnicastNames, CompareWithoutRegardToCase) {
  EXPECT_TRUE(SameName("Example.TEST.", "example.test."));
  EXPECT_FALSE(SameName("example.test.", "example.tesu."));
}

}  // namespace
}  // namespace quorvel::unicast

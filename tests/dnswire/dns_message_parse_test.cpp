// Parsing received datagrams: names, records, header bits, and the way every
// malformed datagram ends the parse with only whole entries kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dnswire/dns_message.h"
#include "wire_bytes.h"

namespace quorvel {
namespace {

using test::parse;
using test::wire_bytes;

std::string str(const char* s) { return s ? std::string(s) : std::string("<null>"); }

// ---- name reading ----------------------------------------------------------

struct name_case {
  const char* fault;
  wire_bytes datagram;
  std::vector<std::string> names;  // expected question names, in order
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.fault; }

class NameReading : public ::testing::TestWithParam<name_case> {};

TEST_P(NameReading, QuestionNamesReadAsText) {
  const auto& c = GetParam();
  auto m = parse(c.datagram.b);
  ASSERT_EQ(m->qdcount, c.names.size());
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    EXPECT_EQ(str(m->qd[i].name), c.names[i]) << "question " << i;
    EXPECT_EQ(m->qd[i]._type, 0x1234) << "cursor misplaced after name " << i;
  }
}

std::string label_of(char c, std::size_t n) { return std::string(n, c); }

wire_bytes long_name(std::initializer_list<std::string> labels, unsigned qd = 1) {
  wire_bytes w;
  w.header(qd, 0).name(labels).question(0x1234);
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameReading,
    ::testing::Values(
        name_case{"labels_lose_final_dot", long_name({"host", "example", "local"}), {"host.example.local."}},
        name_case{"pointer_to_zero_byte_not_root",
                  wire_bytes{}.header(2, 0).name({}).question(0x1234).pointer(12).question(0x1234),
                  {"", ""}},
        name_case{"pointer_to_suffix_misread",
                  wire_bytes{}.header(2, 0).name({"a", "b", "local"}).question(0x1234).name({"x"}, 14).question(0x1234),
                  {"a.b.local.", "x.b.local."}},
        name_case{"dot_inside_label_splits_it",
                  long_name({"Mr. Smith's Printer", "_ipp", "_tcp", "local"}),
                  {"Mr\\. Smith's Printer._ipp._tcp.local."}},
        name_case{"backslash_inside_label_ambiguous", long_name({"a\\b", "local"}), {"a\\\\b.local."}},
        name_case{"name_of_255_text_bytes_refused",
                  long_name({label_of('a', 63), label_of('b', 63), label_of('c', 63), label_of('d', 63)}),
                  {label_of('a', 63) + "." + label_of('b', 63) + "." + label_of('c', 63) + "." + label_of('d', 63) + "."}},
        name_case{"escapes_counted_toward_255",
                  long_name({label_of('.', 63), label_of('.', 63), label_of('.', 63), label_of('.', 63)}),
                  {[] {
                    std::string s;
                    for (int i = 0; i < 4; ++i) {
                      for (int j = 0; j < 63; ++j) s += "\\.";
                      s += ".";
                    }
                    return s;
                  }()}},
        name_case{"name_over_255_accepted",
                  long_name({label_of('a', 63), label_of('b', 63), label_of('c', 63), label_of('d', 63), "e"}), {}},
        name_case{"pointer_to_itself_hangs", wire_bytes{}.header(1, 0).pointer(12).question(0x1234), {}},
        name_case{"forward_pointer_loop_hangs",
                  wire_bytes{}.header(1, 0).name({"a"}, 16).pointer(12).question(0x1234), {}},
        name_case{"pointer_back_into_own_labels_hangs",
                  // reading from 12 meets the same pointer again
                  wire_bytes{}.header(2, 0).name({"a"}).question(0x1234).name({"abcdef"}, 19).question(0x1234),
                  {"a."}},
        name_case{"pointer_chain_back_to_start_hangs",
                  wire_bytes{}.header(2, 0).name({"a"}).question(0x1234).name({"b"}, 21).question(0x1234),
                  {"a."}},
        name_case{"pointer_past_datagram_read",
                  wire_bytes{}.header(1, 0).pointer(3000).question(0x1234), {}},
        name_case{"label_type_0x40_read_as_label",
                  wire_bytes{}.header(1, 0).bytes({0x41, 'a', 0}).question(0x1234), {}},
        name_case{"label_type_0x80_read_as_label",
                  wire_bytes{}.header(1, 0).bytes({0x81, 'a', 0}).question(0x1234), {}},
        name_case{"zero_byte_in_label_cuts_text",
                  wire_bytes{}.header(2, 0).name({"a"}).question(0x1234).bytes({3, 'a', 0, 'b', 0}).question(0x1234),
                  {"a."}},
        name_case{"label_past_datagram_read", wire_bytes{}.header(1, 0).bytes({5, 'a', 'b'}), {}}),
    [](const auto& info) { return std::string(info.param.fault); });

// ---- header ----------------------------------------------------------------

struct header_case {
  std::uint8_t b2, b3;
  theader h;
};

class HeaderBits : public ::testing::TestWithParam<header_case> {};

TEST_P(HeaderBits, FlagBytesSplitIntoFields) {
  const auto& c = GetParam();
  wire_bytes w;
  w.u16(0xBEEF).u8(c.b2).u8(c.b3).u16(0).u16(0).u16(0).u16(0);
  auto m = parse(w.b);
  EXPECT_EQ(m->id, 0xBEEF);
  const theader& h = m->header;
  EXPECT_EQ(h.qr, c.h.qr);
  EXPECT_EQ(h.opcode, c.h.opcode);
  EXPECT_EQ(h.aa, c.h.aa);
  EXPECT_EQ(h.tc, c.h.tc);
  EXPECT_EQ(h.rd, c.h.rd);
  EXPECT_EQ(h.ra, c.h.ra);
  EXPECT_EQ(h.z, c.h.z);
  EXPECT_EQ(h.rcode, c.h.rcode);
}

INSTANTIATE_TEST_SUITE_P(Flags, HeaderBits,
                         ::testing::Values(header_case{0x00, 0x80, {0, 0, 0, 0, 0, 1, 0, 0}},
                                           header_case{0x84, 0x00, {1, 0, 1, 0, 0, 0, 0, 0}},
                                           header_case{0x7F, 0x7F, {0, 15, 1, 1, 1, 0, 7, 15}},
                                           header_case{0x80, 0x0F, {1, 0, 0, 0, 0, 0, 0, 15}}));

// ---- record decoding -------------------------------------------------------

TEST(RecordDecoding, AddressBytesGiveDottedTextAndBigEndianNumber) {
  const std::pair<std::vector<unsigned>, std::pair<const char*, std::uint32_t>> cases[] = {
      {{10, 0, 0, 1}, {"10.0.0.1", 0x0A000001u}},
      {{255, 0, 100, 9}, {"255.0.100.9", 0xFF006409u}},
      {{192, 168, 0, 10}, {"192.168.0.10", 0xC0A8000Au}},
  };
  for (const auto& [bytes, want] : cases) {
    wire_bytes w;
    w.header(0, 1).name({"h", "local"}).rr(1, 4);
    for (unsigned b : bytes) w.u8(b);
    auto m = parse(w.b);
    ASSERT_EQ(m->ancount, 1);
    EXPECT_EQ(str(m->an[0].known.a.name), want.first);
    EXPECT_EQ(m->an[0].known.a.ip, want.second);
  }
}

TEST(RecordDecoding, AaaaThenSrvBothDecoded) {
  wire_bytes w;
  w.header(0, 2).name({"h", "local"}).rr(28, 16);
  for (unsigned i = 0; i < 16; ++i) w.u8(0xF0 + i);
  w.name({"svc", "_http", "_tcp"}, 12).rr(33, 6 + 2).u16(1).u16(2).u16(8080).pointer(12);
  auto m = parse(w.b);
  ASSERT_EQ(m->ancount, 2);
  EXPECT_EQ(m->an[0].known.aaaa.ipv6[0], 0xF0);
  EXPECT_EQ(m->an[0].known.aaaa.ipv6[15], 0xFF);
  EXPECT_EQ(str(m->an[1].name), "svc._http._tcp.h.local.");
  EXPECT_EQ(m->an[1].known.srv.priority, 1);
  EXPECT_EQ(m->an[1].known.srv.weight, 2);
  EXPECT_EQ(m->an[1].known.srv.port, 8080);
  EXPECT_EQ(str(m->an[1].known.srv.name), "h.local.");
}

TEST(RecordDecoding, PtrRdataExpandedWithoutPointers) {
  wire_bytes w;
  w.header(0, 1).name({"_http", "_tcp", "local"}).rr(12, 9).name({"My.Web"}, 12);
  auto m = parse(w.b);
  ASSERT_EQ(m->ancount, 1);
  const tresource& r = m->an[0];
  const std::vector<std::uint8_t> want = {6, 'M', 'y', '.', 'W', 'e', 'b', 5, '_', 'h', 't', 't', 'p',
                                          4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0};
  ASSERT_EQ(r.rdlength, want.size());
  EXPECT_EQ(std::vector<std::uint8_t>(r.rdata, r.rdata + r.rdlength), want);
  EXPECT_EQ(str(r.known.ptr.name), "My\\.Web._http._tcp.local.");
}

TEST(RecordDecoding, NsAndCnameTargetsDecodedRawRdataKept) {
  for (unsigned type : {2u, 5u}) {
    wire_bytes w;
    w.header(0, 1).name({"a", "local"}).rr(type, 4).name({"b"}, 14);
    auto m = parse(w.b);
    ASSERT_EQ(m->ancount, 1);
    EXPECT_EQ(str(m->an[0].known.ns.name), "b.local.");
    EXPECT_EQ(m->an[0].rdlength, 4);  // the pointer stays in the copy
  }
}

TEST(RecordDecoding, OtherTypesKeepRawRdataAndDecodeNothing) {
  wire_bytes w;
  w.header(0, 1).name({"a", "local"}).rr(16, 6).bytes({5, 'k', '=', 'v', '.', '1'});
  auto m = parse(w.b);
  ASSERT_EQ(m->ancount, 1);
  const tresource& r = m->an[0];
  EXPECT_EQ(std::memcmp(r.rdata, "\x05k=v.1", 6), 0);
  const tknown zero{};
  EXPECT_EQ(std::memcmp(&r.known, &zero, sizeof zero), 0);
}

TEST(RecordDecoding, NextRecordStartsAfterRdlengthWhateverTheTypeRead) {
  // an A record with two extra rdata bytes, then a PTR whose rdata has room
  // beyond its name: the following records are still found
  wire_bytes w;
  w.header(0, 3).name({"h", "local"}).rr(1, 6).bytes({10, 0, 0, 1, 0xC0, 0x0C});
  w.pointer(12).rr(12, 4).pointer(12).bytes({0xAA, 0xBB});
  w.pointer(12).rr(16, 1).u8(0);
  auto m = parse(w.b);
  ASSERT_EQ(m->ancount, 3);
  EXPECT_EQ(str(m->an[0].known.a.name), "10.0.0.1");
  EXPECT_EQ(str(m->an[1].known.ptr.name), "h.local.");
  EXPECT_EQ(m->an[2]._type, 16);
}

// ---- name cache ------------------------------------------------------------

TEST(NameCache, RepeatedOwnerSharesOneText) {
  wire_bytes w;
  w.header(0, 3).name({"h", "local"}).rr(1, 4).u32(1).pointer(12).rr(1, 4).u32(2).name({"h", "local"}).rr(1, 4).u32(3);
  auto m = parse(w.b);
  ASSERT_EQ(m->ancount, 3);
  EXPECT_EQ(m->an[0].name, m->an[1].name);
  EXPECT_EQ(m->an[0].name, m->an[2].name);
}

TEST(NameCache, TwentyFirstDistinctNameGetsOwnUncachedCopy) {
  wire_bytes w;
  w.header(23, 0);
  for (int i = 0; i < 21; ++i) w.name({"n" + std::to_string(i)}).question();
  w.name({"n20"}).question().name({"n0"}).question();
  auto m = parse(w.b);
  ASSERT_EQ(m->qdcount, 23);
  EXPECT_EQ(str(m->qd[20].name), "n20.");
  EXPECT_NE(m->qd[21].name, m->qd[20].name) << "a name beyond 20 slots was cached";
  EXPECT_EQ(str(m->qd[21].name), "n20.");
  EXPECT_EQ(m->qd[22].name, m->qd[0].name);
}

// ---- malformed datagrams ---------------------------------------------------

struct malformed_case {
  const char* fault;
  wire_bytes datagram;
  std::uint16_t qd, an, ns, ar;  // entries that must remain
};

void PrintTo(const malformed_case& c, std::ostream* os) { *os << c.fault; }

class Malformed : public ::testing::TestWithParam<malformed_case> {};

TEST_P(Malformed, KeepsOnlyWholeEntriesBeforeTheFault) {
  const auto& c = GetParam();
  auto m = parse(c.datagram.b);
  EXPECT_EQ(m->qdcount, c.qd);
  EXPECT_EQ(m->ancount, c.an);
  EXPECT_EQ(m->nscount, c.ns);
  EXPECT_EQ(m->arcount, c.ar);
  EXPECT_LE(m->_len, kPacketSize);
  for (int i = 0; i < m->qdcount; ++i) EXPECT_NE(m->qd[i].name, nullptr);
  for (auto [arr, n] : {std::pair{m->an, m->ancount}, {m->ns, m->nscount}, {m->ar, m->arcount}}) {
    for (int i = 0; i < n; ++i) {
      EXPECT_NE(arr[i].name, nullptr);
      EXPECT_NE(arr[i].rdata, nullptr);
    }
  }
}

wire_bytes one_answer_then(unsigned an, unsigned ns = 0, unsigned ar = 0) {
  wire_bytes w;
  w.header(1, an, ns, ar).name({"q", "local"}).question().pointer(12).rr(1, 4).u32(0x0A000001);
  return w;
}

wire_bytes zero_records(unsigned count, std::size_t size) {
  wire_bytes w;
  w.header(0, count);
  w.b.resize(size, 0);  // 11 zero bytes are one record: root, type 0, rdlength 0
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, Malformed,
    ::testing::Values(
        malformed_case{"short_header_read", wire_bytes{}.bytes({0, 1, 0x84, 0, 0, 1, 0, 0, 0, 0, 0}), 0, 0, 0, 0},
        malformed_case{"question_count_65535_overran", wire_bytes{}.header(65535, 0).name({"a"}).question(), 1, 0, 0, 0},
        malformed_case{"answer_count_65535_overran", one_answer_then(65535), 1, 1, 0, 0},
        malformed_case{"all_counts_65535_overran", wire_bytes{}.header(65535, 65535, 65535, 65535), 0, 0, 0, 0},
        malformed_case{"answer_count_past_end_read_stale_bytes", one_answer_then(2), 1, 1, 0, 0},
        malformed_case{"additional_count_past_end_kept_half_record",
                       one_answer_then(1, 0, 1).pointer(12).rr(1, 4).bytes({1, 2}), 1, 1, 0, 0},
        malformed_case{"rdlength_past_end_copied", one_answer_then(2).pointer(12).rr(16, 300).bytes({1, 2, 3}), 1, 1,
                       0, 0},
        malformed_case{"label_over_63_read", one_answer_then(2).bytes({64, 'a', 0}).rr(1, 4).u32(1), 1, 1, 0, 0},
        malformed_case{"record_head_cut_read", one_answer_then(2).pointer(12).u16(1).u16(1), 1, 1, 0, 0},
        malformed_case{"pointer_loop_in_rdata_hangs", one_answer_then(2).pointer(12).rr(12, 2).pointer(40), 1, 1, 0, 0},
        malformed_case{"a_rdata_short_read_next_record", one_answer_then(3).pointer(12).rr(1, 3).bytes({1, 2, 3})
                           .pointer(12).rr(1, 4).u32(5), 1, 1, 0, 0},
        malformed_case{"aaaa_rdata_short_read_next_record", one_answer_then(2).pointer(12).rr(28, 15).bytes({
                           1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 1, 1, 0, 0},
        malformed_case{"srv_rdata_short_read_next_record", one_answer_then(2).pointer(12).rr(33, 5).bytes({0, 0, 0, 0, 0}),
                       1, 1, 0, 0},
        malformed_case{"ptr_target_past_rdlength_read", one_answer_then(2).pointer(12).rr(12, 2).name({"abc"}, 12), 1, 1,
                       0, 0},
        malformed_case{"answer_array_over_storage_placed", zero_records(100, kPacketSize), 0, 0, 0, 0},
        malformed_case{"answer_array_within_storage_refused", zero_records(60, kPacketSize), 0, 60, 0, 0}),
    [](const auto& info) { return std::string(info.param.fault); });

// Every prefix of a real response, with the rest of that response still in
// the buffer as stale bytes, parses to a prefix of its entries.
TEST(Truncation, EveryPrefixYieldsWholeLeadingEntriesOnly) {
  wire_bytes w;
  w.header(1, 2, 1, 2).name({"_http", "_tcp", "local"}).question();
  const unsigned local = 12 + 6 + 5;
  w.pointer(12).rr(12, 9, 4500);
  const unsigned instance = static_cast<unsigned>(w.size());
  w.name({"My.Web"}, 12);                                          // answer PTR
  w.pointer(instance).rr(16, 4, 4500).bytes({3, 'a', '=', 'b'});   // answer TXT
  w.pointer(instance).rr(33, 10).u16(0).u16(0).u16(80).name({"h"}, local);  // authority SRV
  const unsigned host = static_cast<unsigned>(w.size());
  w.name({"h", "local"}).rr(1, 4).u32(0xC0A80001);                 // additional A
  w.pointer(host).rr(28, 16);                                      // additional AAAA
  for (int i = 0; i < 16; ++i) w.u8(i);
  auto full = parse(w.b);
  ASSERT_EQ(full->qdcount + full->ancount + full->nscount + full->arcount, 6) << "fixture itself malformed";

  for (std::size_t n = 0; n < w.size(); ++n) {
    auto m = test::parsed{};
    m.buf.assign(kPacketSize, 0);
    std::copy(w.b.begin(), w.b.end(), m.buf.begin());
    dns_message_parse(m.m.get(), m.buf.data(), n);
    const int total = m->qdcount + m->ancount + m->nscount + m->arcount;
    ASSERT_LT(total, 6) << "prefix " << n << " read bytes past its length";
    const std::pair<presource, int> got[] = {{m->an, m->ancount}, {m->ns, m->nscount}, {m->ar, m->arcount}};
    const std::pair<presource, int> want[] = {{full->an, full->ancount}, {full->ns, full->nscount}, {full->ar, full->arcount}};
    for (int i = 0; i < m->qdcount; ++i) EXPECT_EQ(str(m->qd[i].name), str(full->qd[i].name));
    bool earlier_complete = m->qdcount == full->qdcount;
    for (int s = 0; s < 3; ++s) {
      if (!earlier_complete) {
        EXPECT_EQ(got[s].second, 0) << "prefix " << n << " section " << s;
      }
      for (int i = 0; i < got[s].second; ++i) {
        const tresource& a = got[s].first[i];
        const tresource& b = want[s].first[i];
        EXPECT_EQ(str(a.name), str(b.name));
        EXPECT_EQ(a._type, b._type);
        EXPECT_EQ(a.ttl, b.ttl);
        ASSERT_EQ(a.rdlength, b.rdlength);
        EXPECT_EQ(std::memcmp(a.rdata, b.rdata, a.rdlength), 0);
      }
      earlier_complete = earlier_complete && got[s].second == want[s].second;
    }
  }
}

TEST(Truncation, MissingMessageOrBufferDoesNothing) {
  dns_message_parse(nullptr, nullptr, 0);
  auto m = test::fresh_message();
  dns_message_parse(m.get(), nullptr, 100);
  EXPECT_EQ(m->_buf, nullptr);
}

}  // namespace
}  // namespace quorvel

// Parsing received datagrams: names, records, header bits, and the way every
// malformed datagram ends the parse with only whole entries kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dnswire/dns_message_parser.h"
#include "wire_bytes.h"

namespace quorvel {
namespace {

using test::parse;
using test::wire_bytes;

// Building a std::string from a null pointer is undefined, so a missing name becomes a visible
// marker that fails the comparison instead of crashing the test.
std::string str(const char* s) { return s ? std::string(s) : std::string("<null>"); }

// ---- name reading ----------------------------------------------------------

struct name_case {
  // This text becomes the test's name, so it must be unique and made of letters, digits and
  // underscores. The required result is given by the expected names, not by this label:
  // pointer_to_itself_hangs expects the parse to return with no question.
  const char* fault;
  wire_bytes datagram;
  std::vector<std::string> names;  // expected question names, in order
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.fault; }

// Each case is a datagram made of questions alone. One refused name ends the parse, so the
// expected list holds just the questions before it, and an empty list means that the first name
// was refused.
class NameReading : public ::testing::TestWithParam<name_case> {};

TEST_P(NameReading, QuestionNamesReadAsText) {
  const auto& c = GetParam();
  auto m = parse(c.datagram.b);
  ASSERT_EQ(m->qdcount, c.names.size());
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    EXPECT_EQ(str(m->qd[i].name), c.names[i]) << "question " << i;
    // Each question is written with type 0x1234, so reading it back proves where the parser went
    // on. After a compressed name that is right behind the two pointer bytes, not behind the
    // labels they lead to.
    EXPECT_EQ(m->qd[i]._type, 0x1234) << "cursor misplaced after name " << i;
  }
}

std::string label_of(char c, std::size_t n) { return std::string(n, c); }

// Writes one question whatever qd claims, with the marker type that the test looks for.
wire_bytes long_name(std::initializer_list<std::string> labels, unsigned qd = 1) {
  wire_bytes w;
  w.header(qd, 0).name(labels).question(0x1234);
  return w;
}

// Offsets count from the start of the datagram, and the first name begins at 12. In "a.b.local"
// the label "a" takes 12 and 13, so the pointer 14 leads to "b.local" and "x" before it reads as
// "x.b.local.". After the one-letter name "a" (3 bytes) and its type and class (4 bytes) the
// second name starts at 19. Four labels of 63 give 4 * 64 = 256 characters with the final dot and
// are accepted; adding "e" makes 258 and is refused.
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
        name_case{
            "name_of_255_text_bytes_refused",
            long_name({label_of('a', 63), label_of('b', 63), label_of('c', 63), label_of('d', 63)}),
            {label_of('a', 63) + "." + label_of('b', 63) + "." + label_of('c', 63) + "." + label_of('d', 63) + "."}},
        name_case{"escapes_counted_toward_255",
                  long_name({label_of('.', 63), label_of('.', 63), label_of('.', 63), label_of('.', 63)}),
                  {[] {
                    // Each label becomes 63 escaped dots and a separator, 2 * 63 + 1 = 127
                    // characters, so the text is 508 long. It is still accepted because the length
                    // limit counts label bytes, not the added backslashes. Any buffer for name
                    // text has to allow for that growth.
                    std::string s;
                    for (int i = 0; i < 4; ++i) {
                      for (int j = 0; j < 63; ++j) s += "\\.";
                      s += ".";
                    }
                    return s;
                  }()}},
        name_case{"name_over_255_accepted",
                  long_name({label_of('a', 63), label_of('b', 63), label_of('c', 63), label_of('d', 63), "e"}),
                  {}},
        name_case{"pointer_to_itself_hangs", wire_bytes{}.header(1, 0).pointer(12).question(0x1234), {}},
        name_case{
            "forward_pointer_loop_hangs", wire_bytes{}.header(1, 0).name({"a"}, 16).pointer(12).question(0x1234), {}},
        name_case{"pointer_back_into_own_labels_hangs",
                  // reading from 12 meets the same pointer again
                  wire_bytes{}.header(2, 0).name({"a"}).question(0x1234).name({"abcdef"}, 19).question(0x1234),
                  {"a."}},
        name_case{"pointer_chain_back_to_start_hangs",
                  wire_bytes{}.header(2, 0).name({"a"}).question(0x1234).name({"b"}, 21).question(0x1234),
                  {"a."}},
        name_case{"pointer_past_datagram_read", wire_bytes{}.header(1, 0).pointer(3000).question(0x1234), {}},
        name_case{
            "label_type_0x40_read_as_label", wire_bytes{}.header(1, 0).bytes({0x41, 'a', 0}).question(0x1234), {}},
        name_case{
            "label_type_0x80_read_as_label", wire_bytes{}.header(1, 0).bytes({0x81, 'a', 0}).question(0x1234), {}},
        name_case{"zero_byte_in_label_cuts_text",
                  wire_bytes{}.header(2, 0).name({"a"}).question(0x1234).bytes({3, 'a', 0, 'b', 0}).question(0x1234),
                  {"a."}},
        name_case{"label_past_datagram_read", wire_bytes{}.header(1, 0).bytes({5, 'a', 'b'}), {}}),
    [](const auto& info) { return std::string(info.param.fault); });

// ---- header ----------------------------------------------------------------

struct header_case {
  // The bytes at offsets 2 and 3 of the header, followed by the fields they must split into, in
  // the order qr, opcode, aa, tc, rd, ra, z, rcode.
  std::uint8_t b2, b3;
  theader h;
};

class HeaderBits : public ::testing::TestWithParam<header_case> {};

TEST_P(HeaderBits, FlagBytesSplitIntoFields) {
  const auto& c = GetParam();
  wire_bytes w;
  // The four zero counts make the 12-byte header a complete message, so nothing but the header is
  // under test. The id has two different bytes, which would expose a swapped byte order.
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

// In 0x84 the top bit gives qr = 1, the next four bits opcode = 0, and the 0x04 bit aa = 1. The
// pair 0x7F, 0x7F fills the wide fields while qr and ra stay 0, so a bit leaking into a neighbour
// shows.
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
    // The two arguments of rr are the type and the rdlength; the rdata is appended afterwards by
    // the caller and has to match that length.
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
  // The rdlength is 6 bytes of priority, weight and port plus a 2-byte pointer as the target. Both
  // the owner's suffix and the target lead to "h.local" at offset 12, and this record is found
  // only if the AAAA before it consumed exactly 16 bytes.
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
  const std::vector<std::uint8_t> want = {6, 'M', 'y', '.', 'W', 'e', 'b', 5,   '_', 'h', 't', 't', 'p',
                                          4, '_', 't', 'c', 'p', 5,   'l', 'o', 'c', 'a', 'l', 0};
  // The rdata on the wire was 9 bytes, 7 for the label and 2 for the pointer. The parser stores
  // the expanded name and reports its size, 7 + 6 + 5 + 6 + 1 = 25, so PTR rdata can be used
  // without the datagram. The dot stays a plain byte here and is escaped only in the text form.
  ASSERT_EQ(r.rdlength, want.size());
  EXPECT_EQ(std::vector<std::uint8_t>(r.rdata, r.rdata + r.rdlength), want);
  EXPECT_EQ(str(r.known.ptr.name), "My\\.Web._http._tcp.local.");
}

TEST(RecordDecoding, NsAndCnameTargetsDecodedRawRdataKept) {
  for (unsigned type : {2u, 5u}) {
    wire_bytes w;
    // The label "local" starts at 14, after the two bytes of "a". Unlike PTR, these types keep
    // their 4 bytes as sent, so the copied pointer has a meaning only together with the original
    // datagram.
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
  // For a type the parser does not decode, the whole of known must be zero bytes, so nothing left
  // over from another record can show through.
  const tknown zero{};
  EXPECT_EQ(std::memcmp(&r.known, &zero, sizeof zero), 0);
}

TEST(RecordDecoding, NextRecordStartsAfterRdlengthWhateverTheTypeRead) {
  // an A record with two extra rdata bytes, then a PTR whose rdata has room
  // beyond its name: the following records are still found
  wire_bytes w;
  // Each surplus would be misread if the parser went on from where decoding stopped: C0 0C is
  // itself a valid pointer to offset 12 and would pass for the next owner name. The start of the
  // next record must therefore come from rdlength.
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
  // The second owner is a pointer and the third is spelled out again, so sharing has to go by the
  // text of a name and not by its offset.
  w.header(0, 3).name({"h", "local"}).rr(1, 4).u32(1).pointer(12).rr(1, 4).u32(2).name({"h", "local"}).rr(1, 4).u32(3);
  auto m = parse(w.b);
  ASSERT_EQ(m->ancount, 3);
  EXPECT_EQ(m->an[0].name, m->an[1].name);
  EXPECT_EQ(m->an[0].name, m->an[2].name);
}

TEST(NameCache, TwentyFirstDistinctNameGetsOwnUncachedCopy) {
  wire_bytes w;
  // The count is 21 distinct names plus the two repeats. Names n0 to n19 fill the 20 slots, so n20
  // gets a new copy each time it is read, while n0 is still found at the end because nothing is
  // evicted.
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

// The counts in a case are what must remain after parsing. A fault ends the parse at that entry;
// later entries are not picked up even when their own bytes are intact.
class Malformed : public ::testing::TestWithParam<malformed_case> {};

TEST_P(Malformed, KeepsOnlyWholeEntriesBeforeTheFault) {
  const auto& c = GetParam();
  auto m = parse(c.datagram.b);
  // The receive path counts what it refused by this.
  const auto& b = c.datagram.b;
  // Reads the big-endian count of section i from the raw header: section 0 lies at bytes 4 and 5,
  // section 3 at bytes 10 and 11.
  const auto claimed = [&b](int i) { return b[4 + 2 * i] << 8 | b[5 + 2 * i]; };
  // The size test must come first, since a shorter datagram has no count bytes to read. A parse is
  // whole when each claimed count equals what was kept; bytes left over after the last entry do
  // not matter.
  const bool whole =
      b.size() >= 12 && claimed(0) == c.qd && claimed(1) == c.an && claimed(2) == c.ns && claimed(3) == c.ar;
  EXPECT_EQ(m.result, b.size() < 12 ? ParseResult::kNoHeader : whole ? ParseResult::kWhole : ParseResult::kCutShort);
  EXPECT_EQ(m->qdcount, c.qd);
  EXPECT_EQ(m->ancount, c.an);
  EXPECT_EQ(m->nscount, c.ns);
  EXPECT_EQ(m->arcount, c.ar);
  EXPECT_LE(m->_len, kParseStorage);
  for (int i = 0; i < m->qdcount; ++i) EXPECT_NE(m->qd[i].name, nullptr);
  // Even a record with rdlength 0 must have a non-null rdata pointer, so callers can rely on it
  // for each kept record.
  for (auto [arr, n] : {std::pair{m->an, m->ancount}, {m->ns, m->nscount}, {m->ar, m->arcount}}) {
    for (int i = 0; i < n; ++i) {
      EXPECT_NE(arr[i].name, nullptr);
      EXPECT_NE(arr[i].rdata, nullptr);
    }
  }
}

// Holds one question and one whole answer, whatever the counts claim. A claim of 2 therefore
// promises one more record, which the caller appends in damaged form or leaves out.
wire_bytes one_answer_then(unsigned an, unsigned ns = 0, unsigned ar = 0) {
  wire_bytes w;
  w.header(1, an, ns, ar).name({"q", "local"}).question().pointer(12).rr(1, 4).u32(0x0A000001);
  return w;
}

// The baseline for the table below: with a claim of 1 the helper's own bytes parse completely, so
// a shorter result there comes from the claim or the appended bytes.
TEST(ParseResultOf, AWholeDatagramIsWhole) { EXPECT_EQ(parse(one_answer_then(1).b).result, ParseResult::kWhole); }

wire_bytes zero_records(unsigned count, std::size_t size) {
  wire_bytes w;
  w.header(0, count);
  // The datagram is padded to the given size even when count needs less, so zero_records(60,
  // kPacketSize) also covers unused bytes after the last claimed record.
  w.b.resize(size, 0);  // 11 zero bytes are one record: root, type 0, rdlength 0
  return w;
}

// The most records a receivable datagram can hold: root name, no rdata.
constexpr std::uint16_t kRootRecordsInADatagram = (kPacketSize - 12) / 11;

// Several cases fall just below a fixed size: an 11-byte header, an A record with 3 bytes, an AAAA
// with 15, an SRV with 5. In ptr_target_past_rdlength_read the target needs 4 label bytes and a
// 2-byte pointer, but rdlength says 2, so the record is refused although its bytes are present.
// The last three cases claim no more than they hold and must be kept in full.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, Malformed,
    ::testing::Values(
        malformed_case{"short_header_read", wire_bytes{}.bytes({0, 1, 0x84, 0, 0, 1, 0, 0, 0, 0, 0}), 0, 0, 0, 0},
        malformed_case{"question_count_65535_overran", wire_bytes{}.header(65535, 0).name({"a"}).question(), 1, 0, 0,
                       0},
        malformed_case{"answer_count_65535_overran", one_answer_then(65535), 1, 1, 0, 0},
        malformed_case{"all_counts_65535_overran", wire_bytes{}.header(65535, 65535, 65535, 65535), 0, 0, 0, 0},
        malformed_case{"answer_count_past_end_read_stale_bytes", one_answer_then(2), 1, 1, 0, 0},
        malformed_case{"additional_count_past_end_kept_half_record",
                       one_answer_then(1, 0, 1).pointer(12).rr(1, 4).bytes({1, 2}), 1, 1, 0, 0},
        malformed_case{"rdlength_past_end_copied", one_answer_then(2).pointer(12).rr(16, 300).bytes({1, 2, 3}), 1, 1, 0,
                       0},
        malformed_case{"label_over_63_read", one_answer_then(2).bytes({64, 'a', 0}).rr(1, 4).u32(1), 1, 1, 0, 0},
        malformed_case{"record_head_cut_read", one_answer_then(2).pointer(12).u16(1).u16(1), 1, 1, 0, 0},
        malformed_case{"pointer_loop_in_rdata_hangs", one_answer_then(2).pointer(12).rr(12, 2).pointer(40), 1, 1, 0, 0},
        malformed_case{"a_rdata_short_read_next_record",
                       one_answer_then(3).pointer(12).rr(1, 3).bytes({1, 2, 3}).pointer(12).rr(1, 4).u32(5), 1, 1, 0,
                       0},
        malformed_case{
            "aaaa_rdata_short_read_next_record",
            one_answer_then(2).pointer(12).rr(28, 15).bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 1, 1,
            0, 0},
        malformed_case{"srv_rdata_short_read_next_record",
                       one_answer_then(2).pointer(12).rr(33, 5).bytes({0, 0, 0, 0, 0}), 1, 1, 0, 0},
        malformed_case{"ptr_target_past_rdlength_read", one_answer_then(2).pointer(12).rr(12, 2).name({"abc"}, 12), 1,
                       1, 0, 0},
        malformed_case{"answer_array_over_4000_bytes_refused", zero_records(100, kPacketSize), 0, 100, 0, 0},
        malformed_case{"most_records_a_datagram_holds_refused", zero_records(kRootRecordsInADatagram, kPacketSize), 0,
                       kRootRecordsInADatagram, 0, 0},
        malformed_case{"answer_array_within_storage_refused", zero_records(60, kPacketSize), 0, 60, 0, 0}),
    [](const auto& info) { return std::string(info.param.fault); });

// ---- sections that outgrow the storage ---------------------------------------

// A browse response of a responder with many services: PTR answers, then
// SRV, TXT and A of every instance as additional records (RFC 6763 section
// 12.1), as python3-zeroconf sends them.
wire_bytes browse_response(unsigned instances, unsigned additional) {
  // Needs at least one instance: the first PTR is written unconditionally, and the additional
  // records are shared out modulo the instance count.
  wire_bytes w;
  w.header(0, instances, 0, additional);
  const unsigned type = static_cast<unsigned>(w.size());
  w.name({"_qbench", "_tcp", "local"}).rr(12, 0, 4500);
  std::vector<unsigned> instance_at;
  for (unsigned i = 0; i < instances; ++i) {
    if (i > 0) w.pointer(type).rr(12, 0, 4500);
    // The rdlength is the last field of the record head, so it sits in the two bytes just written.
    // It starts as 0 and is patched once the name's size is known: for "Bench Service 0" that is 1
    // + 15 + 2 = 18.
    const std::size_t rdlength_at = w.size() - 2;
    instance_at.push_back(static_cast<unsigned>(w.size()));
    w.name({"Bench Service " + std::to_string(i)}, static_cast<int>(type));
    const std::size_t n = w.size() - rdlength_at - 2;
    w.b[rdlength_at] = static_cast<std::uint8_t>(n >> 8);
    w.b[rdlength_at + 1] = static_cast<std::uint8_t>(n);
  }
  // The service type is at 12, "_qbench" takes 8 bytes and "_tcp" takes 5, so "local" is at 12 +
  // 13 = 25. Changing either label means changing this constant.
  const unsigned local = type + 13;  // the label "local" of the service type
  for (unsigned k = 0; k < additional; ++k) {
    // Three consecutive records describe one instance: k = 7 gives instance 2 and, by 7 % 3 = 1,
    // its TXT record.
    const unsigned i = k / 3 % instances;
    const std::string host = "bench" + std::to_string(i);
    switch (k % 3) {
      case 0:
        // The length is 6 fixed bytes, a length byte, the host label and a 2-byte pointer, so 15
        // for "bench0".
        w.pointer(instance_at[i]).rr(33, 6 + 1 + static_cast<unsigned>(host.size()) + 2, 120, 0x8001);
        w.u16(0).u16(0).u16(9000 + i).name({host}, static_cast<int>(local));
        break;
      case 1: w.pointer(instance_at[i]).rr(16, 5, 4500, 0x8001).bytes({4, 'i', 'd', '=', '0' + i % 10}); break;
      default: w.name({host}, static_cast<int>(local)).rr(1, 4, 120, 0x8001).u32(0xC0000232); break;
    }
  }
  return w;
}

// Whole entries, in order, with arrays and texts inside the storage.
void ExpectInsideStorage(const tmessage& m) {
  EXPECT_LE(m._len, kParseStorage);
  const auto* begin = m._packet;
  const auto* end = m._packet + kParseStorage;
  const std::pair<const void*, const void*> arrays[] = {
      {m.qd, m.qd + m.qdcount}, {m.an, m.an + m.ancount}, {m.ns, m.ns + m.nscount}, {m.ar, m.ar + m.arcount}};
  // An empty section may have a null array and is skipped. The end pointer is one past the last
  // entry, so it may equal the end of the storage.
  for (auto [from, to] : arrays) {
    if (from == nullptr) continue;
    EXPECT_GE(static_cast<const std::uint8_t*>(from), begin);
    EXPECT_LE(static_cast<const std::uint8_t*>(to), end);
  }
}

// Mirrors the layout that browse_response writes, without its wrap-around, so k must stay below
// three times the instance count. The type is asserted before the decoded fields are read; a
// failed assertion leaves this helper but not the calling test.
void ExpectBrowseAdditional(const tresource& r, int k) {
  const std::string i = std::to_string(k / 3);
  switch (k % 3) {
    case 0:
      EXPECT_EQ(str(r.name), "Bench Service " + i + "._qbench._tcp.local.");
      ASSERT_EQ(r._type, 33);
      EXPECT_EQ(r.known.srv.port, 9000 + k / 3);
      EXPECT_EQ(str(r.known.srv.name), "bench" + i + ".local.");
      break;
    case 1:
      EXPECT_EQ(str(r.name), "Bench Service " + i + "._qbench._tcp.local.");
      ASSERT_EQ(r._type, 16);
      ASSERT_EQ(r.rdlength, 5);
      // The rdata is a length byte and "id=" followed by one digit, so the digit is at index 4;
      // instance 12 writes '2'.
      EXPECT_EQ(r.rdata[4], '0' + k / 3 % 10);
      break;
    default:
      EXPECT_EQ(str(r.name), "bench" + i + ".local.");
      ASSERT_EQ(r._type, 1);
      EXPECT_EQ(str(r.known.a.name), "192.0.2.50");
  }
}

// The arrays of this response alone need more than 4,000 bytes; it used to
// parse to no record at all.
TEST(Oversized, TwentyAnswersAndSixtyAdditionalRecordsAllParse) {
  const wire_bytes w = browse_response(20, 60);
  ASSERT_LE(w.size(), static_cast<std::size_t>(kPacketSize)) << "the fixture must be one receivable datagram";
  // Keeps the case meaningful: if tresource shrank to 50 bytes or less, 80 records would fit in
  // 4,000 bytes and the test would no longer cover a large response.
  ASSERT_GT((20 + 60) * sizeof(tresource), 4000u);
  auto m = parse(w.b);
  ASSERT_EQ(m->ancount, 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(str(m->an[i].name), "_qbench._tcp.local.");
    EXPECT_EQ(m->an[i]._type, 12);
    EXPECT_EQ(str(m->an[i].known.ptr.name), "Bench Service " + std::to_string(i) + "._qbench._tcp.local.");
  }
  EXPECT_EQ(m->nscount, 0);
  ASSERT_EQ(m->arcount, 60);
  for (int k = 0; k < 60; ++k) ExpectBrowseAdditional(m->ar[k], k);
  ExpectInsideStorage(*m.m);
}

// Any browse response of this kind that fits the receive buffer parses whole.
TEST(Oversized, EveryReceivableBrowseResponseParsesWhole) {
  unsigned instances = 1;
  for (;; ++instances) {
    const wire_bytes w = browse_response(instances, 3 * instances);
    // Size grows with the instance count, so the first datagram that is too large ends the search.
    // The final check then means that at least 30 instances fitted and were tested.
    if (w.size() > static_cast<std::size_t>(kPacketSize)) break;
    auto m = parse(w.b);
    ASSERT_EQ(m->ancount, instances);
    ASSERT_EQ(m->arcount, 3 * instances);
    for (unsigned i = 0; i < instances; ++i)
      EXPECT_EQ(str(m->an[i].known.ptr.name), "Bench Service " + std::to_string(i) + "._qbench._tcp.local.");
    for (unsigned k = 0; k < 3 * instances; ++k) ExpectBrowseAdditional(m->ar[k], static_cast<int>(k));
    ExpectInsideStorage(*m.m);
  }
  EXPECT_GT(instances, 30u) << "the loop should reach datagrams near the receive size";
}

// Names that expand: kLongLabels one-letter labels, then entries whose
// names point at suffixes past the 20 that the name cache keeps, so each
// entry's text is a copy of its own, some 100 bytes from 2 on the wire.
constexpr unsigned kLongLabels = 100;
// Skips 30 to 89 of the 100 labels: k = 0 leaves 70 labels, k = 59 leaves 11, and k = 60 starts
// again at 70.
unsigned SuffixLabels(unsigned k) { return kLongLabels - (30 + k % 60); }
std::string SuffixText(unsigned k) {
  std::string text;
  for (unsigned l = 0; l < SuffixLabels(k); ++l) text += "a.";
  return text;
}
// Appends the long name and returns its offset.
unsigned LongName(wire_bytes& w) {
  const unsigned at = static_cast<unsigned>(w.size());
  for (unsigned i = 0; i < kLongLabels; ++i) w.u8(1).u8('a');
  w.u8(0);
  return at;
}
// A label takes two bytes, its length and one letter, so for k = 0 the pointer leads 2 * 30 = 60
// bytes into the long name.
unsigned SuffixAt(unsigned long_name, unsigned k) { return long_name + 2 * (kLongLabels - SuffixLabels(k)); }
// Patches a count in the finished header, because the fill loops learn the number of entries only
// when the datagram is full. Sections are numbered 0 to 3 as on the wire.
void SetCount(wire_bytes& w, int section, unsigned count) {
  w.b[4 + 2 * section] = static_cast<std::uint8_t>(count >> 8);
  w.b[5 + 2 * section] = static_cast<std::uint8_t>(count);
}

// When the storage does run out in the additional section, the answers are
// kept whole, and so are the additional records read before it ran out.
TEST(Oversized, AnswersSurviveAnAdditionalSectionThatOutgrowsTheStorage) {
  wire_bytes w = browse_response(20, 0);
  const unsigned long_name = LongName(w);
  // Turns the long name into the owner of the first additional record, which is why the count
  // starts at 1. Each later record costs 12 bytes, 2 for the pointer and 10 for the head with no
  // rdata.
  w.rr(99, 0);
  unsigned additional = 1;
  for (unsigned k = 0; w.size() + 12 <= static_cast<std::size_t>(kPacketSize); ++k, ++additional)
    w.pointer(SuffixAt(long_name, k)).rr(99, 0);
  SetCount(w, 3, additional);
  auto m = parse(w.b);
  ASSERT_EQ(m->ancount, 20);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(str(m->an[i].known.ptr.name), "Bench Service " + std::to_string(i) + "._qbench._tcp.local.");
  ASSERT_GT(m->arcount, 1);
  // Fewer records than claimed shows that the storage really ran out; otherwise the test would
  // pass without reaching that point.
  ASSERT_LT(m->arcount, additional);
  // Index 0 is the long name itself, so record k carries the suffix generated for k - 1.
  for (unsigned k = 1; k < m->arcount; ++k) {
    ASSERT_EQ(str(m->ar[k].name), SuffixText(k - 1)) << k;
    EXPECT_EQ(m->ar[k]._type, 99);
  }
  ExpectInsideStorage(*m.m);
}

// Questions outgrow the storage the same way: the leading ones are kept.
TEST(Oversized, QuestionsBeyondTheStorageKeepTheLeadingOnes) {
  wire_bytes w;
  w.header(0, 0);
  const unsigned long_name = LongName(w);
  w.question();
  unsigned count = 1;
  // A question costs 6 bytes here, 2 for the pointer and 4 for type and class. Stopping at the
  // receive size makes the storage, not the datagram length, the limit being tested.
  for (unsigned k = 0; w.size() + 6 <= static_cast<std::size_t>(kPacketSize); ++k, ++count)
    w.pointer(SuffixAt(long_name, k)).question();
  SetCount(w, 0, count);
  auto m = parse(w.b);
  ASSERT_GT(m->qdcount, 20);
  ASSERT_LT(m->qdcount, count);
  for (unsigned i = 1; i < m->qdcount; ++i) ASSERT_EQ(str(m->qd[i].name), SuffixText(i - 1)) << i;
  EXPECT_EQ(m->ancount, 0);
  ExpectInsideStorage(*m.m);
}

// Every prefix of a real response, with the rest of that response still in
// the buffer as stale bytes, parses to a prefix of its entries.
TEST(Truncation, EveryPrefixYieldsWholeLeadingEntriesOnly) {
  wire_bytes w;
  w.header(1, 2, 1, 2).name({"_http", "_tcp", "local"}).question();
  // The offset of "local" in the first name: 12 for the header, 6 for "_http" and 5 for "_tcp", so
  // 23.
  const unsigned local = 12 + 6 + 5;
  w.pointer(12).rr(12, 9, 4500);
  const unsigned instance = static_cast<unsigned>(w.size());
  w.name({"My.Web"}, 12);                                                   // answer PTR
  w.pointer(instance).rr(16, 4, 4500).bytes({3, 'a', '=', 'b'});            // answer TXT
  w.pointer(instance).rr(33, 10).u16(0).u16(0).u16(80).name({"h"}, local);  // authority SRV
  const unsigned host = static_cast<unsigned>(w.size());
  w.name({"h", "local"}).rr(1, 4).u32(0xC0A80001);  // additional A
  w.pointer(host).rr(28, 16);                       // additional AAAA
  for (int i = 0; i < 16; ++i) w.u8(i);
  auto full = parse(w.b);
  ASSERT_EQ(full->qdcount + full->ancount + full->nscount + full->arcount, 6) << "fixture itself malformed";

  // Stops one byte short of the full datagram, so at least the last record is cut in each round.
  for (std::size_t n = 0; n < w.size(); ++n) {
    auto m = test::parsed{};
    m.buf.assign(kPacketSize, 0);
    // The whole response is copied although only n bytes are announced. A parser that read past n
    // would find plausible data and reach six entries, which the assertion below catches.
    std::copy(w.b.begin(), w.b.end(), m.buf.begin());
    dns_message_parse(m.m.get(), m.buf.data(), n);
    const int total = m->qdcount + m->ancount + m->nscount + m->arcount;
    ASSERT_LT(total, 6) << "prefix " << n << " read bytes past its length";
    const std::pair<presource, int> got[] = {{m->an, m->ancount}, {m->ns, m->nscount}, {m->ar, m->arcount}};
    const std::pair<presource, int> want[] = {
        {full->an, full->ancount}, {full->ns, full->nscount}, {full->ar, full->arcount}};
    for (int i = 0; i < m->qdcount; ++i) EXPECT_EQ(str(m->qd[i].name), str(full->qd[i].name));
    // Sections are parsed in order, so once one is incomplete the later ones must be empty. The
    // flag never returns to true within a prefix.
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
  // A length without a buffer must not be trusted: the call has to return before storing or
  // reading anything.
  dns_message_parse(m.get(), nullptr, 100);
  EXPECT_EQ(m->_buf, nullptr);
}

}  // namespace
}  // namespace quorvel

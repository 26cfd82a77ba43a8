// Building messages: name compression, the recorded label positions, the
// 4000-byte bound, names that cannot be written, and build-then-parse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dnswire/dns_message_builder.h"
#include "wire_bytes.h"

namespace quorvel {
namespace {

using test::fresh_message;

// Copies the bytes, so the result stays as it was when the message grows later.
std::vector<std::uint8_t> bytes_of(tmessage* m) {
  const std::uint8_t* p = dns_message_packet(m);
  return {p, p + dns_message_length(m)};
}

// Everything from the given offset to the end; the offset must not exceed the message length.
std::vector<std::uint8_t> tail(tmessage* m, std::size_t from) {
  auto b = bytes_of(m);
  return {b.begin() + static_cast<long>(from), b.end()};
}

// The bytes of question names written one after the other.
std::vector<std::vector<std::uint8_t>> question_names(std::initializer_list<const char*> names) {
  auto m = fresh_message();
  std::vector<std::vector<std::uint8_t>> out;
  for (const char* n : names) {
    // The length before the call is the offset at which this name begins.
    const auto before = static_cast<std::size_t>(dns_message_length(m.get()));
    dns_message_add_question(m.get(), n, 12, 1);
    auto t = tail(m.get(), before);
    // An unwritable name adds nothing, so there may be no four bytes to drop.
    if (t.size() >= 4) t.resize(t.size() - 4);  // drop type and class
    out.push_back(t);
  }
  return out;
}

using bytes = std::vector<std::uint8_t>;

TEST(Compression, SuffixBecomesPointerToItsFirstLabel) {
  // The 12-byte header puts the labels a, b and c at offsets 12, 14 and 16. A pointer is C0
  // followed by that offset, so b.c becomes C0 14, and x.c writes only its own x before pointing
  // at 16.
  auto n = question_names({"a.b.c", "b.c", "a.b.c.", "x.c"});
  EXPECT_EQ(n[0], (bytes{1, 'a', 1, 'b', 1, 'c', 0}));
  EXPECT_EQ(n[1], (bytes{0xC0, 14})) << "b.c must point at label b of the first name";
  EXPECT_EQ(n[2], (bytes{0xC0, 12})) << "the same name again must point at the first";
  EXPECT_EQ(n[3], (bytes{1, 'x', 0xC0, 16}));
}

TEST(Compression, MatchesFollowPointersAlreadyInThePacket) {
  // "y.b.c" is written as y + pointer; "y.b.c" again must match through it
  auto n = question_names({"a.b.c", "y.b.c", "y.b.c"});
  EXPECT_EQ(n[1], (bytes{1, 'y', 0xC0, 14}));
  // The first name takes 7 bytes and its type and class 4, so the second begins at 12 + 11 = 23.
  EXPECT_EQ(n[2], (bytes{0xC0, 23}));
}

TEST(Compression, ComparisonIsCaseSensitive) {
  auto n = question_names({"Host.local", "host.local"});
  // Host takes five bytes from offset 12, so local is at 17. Only that part is shared: host is
  // written out again, keeping its own spelling.
  EXPECT_EQ(n[1], (bytes{4, 'h', 'o', 's', 't', 0xC0, 17}));
}

TEST(Compression, LabelsBeyondEighteenPositionsAreNotRecorded) {
  // The first two names have nine labels each and use up the 18 positions. s.t is therefore
  // written in full both times, while r, the last label recorded, still gives a two-byte pointer.
  auto n = question_names({"a.b.c.d.e.f.g.h.i", "j.k.l.m.n.o.p.q.r", "s.t", "s.t", "r"});
  EXPECT_EQ(n[3], (bytes{1, 's', 1, 't', 0})) << "a 19th label position was recorded";
  EXPECT_EQ(n[4].size(), 2u) << "the 18th label position was lost";
  EXPECT_EQ(n[4][0] & 0xC0, 0xC0);
}

// The root name is the single byte 0, not an empty wire, so an empty wire is free to mean refusal.
// null_text exists because a std::string cannot hold a null pointer.
struct text_case {
  std::string text;
  bytes wire;  // empty: cannot be written
  bool null_text = false;
};

class NameText : public ::testing::TestWithParam<text_case> {};

TEST_P(NameText, TextBecomesWireName) {
  const auto& c = GetParam();
  auto m = fresh_message();
  dns_message_add_question(m.get(), c.null_text ? nullptr : c.text.c_str(), 12, 1);
  if (c.wire.empty()) {
    // A refused name must leave the message as if the call had not been made: no count raised and
    // no bytes past the header.
    EXPECT_EQ(m->qdcount, 0) << "an unwritable name was appended";
    EXPECT_EQ(dns_message_length(m.get()), 12);
    return;
  }
  ASSERT_EQ(m->qdcount, 1);
  auto t = tail(m.get(), 12);
  t.resize(t.size() - 4);
  EXPECT_EQ(t, c.wire);
}

std::string repeat(char ch, std::size_t n) { return std::string(n, ch); }
// 254 text bytes: 63+1+63+1+63+1+62
const std::string k254 = repeat('a', 63) + "." + repeat('b', 63) + "." + repeat('c', 63) + "." + repeat('d', 62);
// The last label grows to 63 bytes, still allowed for a label, so only the total length can be the
// reason for refusal.
const std::string k255 = k254 + "d";
// The last label is 62 escaped dots, 124 characters of text but 62 bytes once unescaped. The whole
// text is 316 characters long and is still accepted, which shows that the limit counts unescaped
// bytes.
const std::string k254dots = repeat('a', 63) + "." + repeat('b', 63) + "." + repeat('c', 63) + "." + [] {
  std::string s;
  for (int i = 0; i < 62; ++i) s += "\\.";
  return s;
}();

// Builds the expected bytes independently of the builder: a length byte before each label and a
// zero at the end, without compression.
bytes wire_of(std::initializer_list<std::string> labels) {
  bytes b;
  for (const auto& l : labels) {
    b.push_back(static_cast<std::uint8_t>(l.size()));
    b.insert(b.end(), l.begin(), l.end());
  }
  b.push_back(0);
  return b;
}

// A backslash escapes a following dot or backslash; before another character, or at the very end,
// it stands for itself. One final dot changes nothing, even at 254 bytes, but an empty label
// anywhere else refuses the name, as does a label of 64 bytes. An empty text is the root name,
// whereas a null pointer is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, NameText,
    ::testing::Values(
        text_case{"host.local", wire_of({"host", "local"})}, text_case{"host.local.", wire_of({"host", "local"})},
        text_case{"", bytes{0}}, text_case{".", bytes{0}},
        text_case{"Mr\\. Smith.local.", wire_of({"Mr. Smith", "local"})},
        text_case{"a\\\\b.local", wire_of({"a\\b", "local"})}, text_case{"a\\b.local", wire_of({"a\\b", "local"})},
        text_case{"end\\", wire_of({"end\\"})}, text_case{"dot\\.", wire_of({"dot."})},
        text_case{k254, wire_of({repeat('a', 63), repeat('b', 63), repeat('c', 63), repeat('d', 62)})},
        text_case{k254 + ".", wire_of({repeat('a', 63), repeat('b', 63), repeat('c', 63), repeat('d', 62)})},
        text_case{k254dots, wire_of({repeat('a', 63), repeat('b', 63), repeat('c', 63), repeat('.', 62)})},
        text_case{k255, {}}, text_case{"a..b", {}}, text_case{".a", {}}, text_case{"a..", {}},
        text_case{repeat('x', 64) + ".local", {}}, text_case{"", {}, true}));

TEST(Header, FreshMessageIsTwelveZeroBytes) {
  auto m = fresh_message();
  EXPECT_EQ(dns_message_length(m.get()), 12);
  EXPECT_EQ(bytes_of(m.get()), bytes(12, 0));
}

TEST(Header, FieldsPackIntoFlagBytesAndRepeatedCallsAgree) {
  auto m = fresh_message();
  m->id = 0x1234;
  // The values are in the order of the packed bits: qr, opcode, aa, tc, rd, then ra, z, rcode. The
  // two flag bytes come to 0xAD and 0xB9.
  m->header = theader{1, 5, 1, 0, 1, 1, 3, 9};
  dns_message_add_question(m.get(), "a.local", 255, 0x8001);
  const auto first = bytes_of(m.get());
  EXPECT_EQ(bytes(first.begin(), first.begin() + 12),
            (bytes{0x12, 0x34, 0x80 | 5 << 3 | 0x04 | 0x01, 0x80 | 3 << 4 | 9, 0, 1, 0, 0, 0, 0, 0, 0}));
  // Asking for the packet must not change it, so it can be fetched more than once.
  EXPECT_EQ(bytes_of(m.get()), first);
}

struct dontkill_case {
  std::uint16_t dontkill;
  std::uint32_t ttl;
  bool appended;
};

class DontKill : public ::testing::TestWithParam<dontkill_case> {};

// The record is left out only when its TTL is zero and dontkill is set; either one alone still
// writes it.
TEST_P(DontKill, ZeroTtlSkippedOnlyWhenAsked) {
  const auto& c = GetParam();
  auto m = fresh_message();
  dns_message_add_answer(m.get(), "h.local", 1, 1, c.ttl, c.dontkill);
  dns_message_put_ipv4(m.get(), 0x0A000001);  // dropped with a skipped head
  EXPECT_EQ(m->ancount, c.appended ? 1 : 0);
  // The owner h.local takes 9 bytes, type, class and TTL 8, and the data length with the IPv4
  // address 6, which gives 35.
  EXPECT_EQ(dns_message_length(m.get()), c.appended ? 12 + 9 + 8 + 6 : 12);
}

INSTANTIATE_TEST_SUITE_P(Ttl, DontKill,
                         ::testing::Values(dontkill_case{1, 0, false}, dontkill_case{0, 0, true},
                                           dontkill_case{1, 120, true}));

TEST(RecordHead, UnwritableOwnerDropsRecordAndItsRdataOnly) {
  auto m = fresh_message();
  // The empty label makes this owner unwritable, so the address given next has no record to go to
  // and must vanish too, not end up in an earlier or later record.
  dns_message_add_answer(m.get(), "a..b", 1, 1, 120, 0);
  dns_message_put_ipv4(m.get(), 1);
  dns_message_add_authority(m.get(), (std::string(64, 'x') + ".local").c_str(), 12, 1, 120);
  dns_message_put_name(m.get(), "t.local");
  // A good record after the two failures shows that the dropped state does not linger.
  dns_message_add_answer(m.get(), "ok.local", 1, 1, 120, 0);
  dns_message_put_ipv4(m.get(), 0x0A000001);
  EXPECT_EQ(m->ancount, 1);
  EXPECT_EQ(m->nscount, 0);
  auto p = test::parse(bytes_of(m.get()));
  ASSERT_EQ(p->ancount, 1);
  EXPECT_STREQ(p->an[0].name, "ok.local.");
  // The total leaves no room for remains of the dropped records: ok.local is 10 bytes, written in
  // full.
  EXPECT_EQ(dns_message_length(m.get()), 12 + 10 + 8 + 6);
}

TEST(RecordHead, RdataWriterWithoutHeadWritesNothing) {
  auto m = fresh_message();
  dns_message_put_ipv4(m.get(), 1);
  dns_message_add_question(m.get(), "q.local", 1, 1);
  // A question takes no data, so it does not open a record for the writers either.
  dns_message_put_raw(m.get(), reinterpret_cast<const std::uint8_t*>("xyz"), 3);
  EXPECT_EQ(dns_message_length(m.get()), 12 + 9 + 4);
}

// Here the owner is fine and only the target is bad. The record is already begun, so it stays,
// with a data length of 0.
TEST(RdataWriters, UnwritableTargetGivesZeroLength) {
  for (int srv = 0; srv < 2; ++srv) {
    auto m = fresh_message();
    dns_message_add_answer(m.get(), "s.local", srv ? 33 : 12, 1, 120, 0);
    if (srv) {
      // Priority, weight and port must go as well: the size checked below has no room for their
      // six bytes.
      dns_message_put_srv(m.get(), 1, 2, 3, "..");
    } else {
      dns_message_put_name(m.get(), "..");
    }
    auto b = bytes_of(m.get());
    ASSERT_EQ(b.size(), 12u + 9 + 8 + 2);
    EXPECT_EQ(b[b.size() - 2], 0);
    EXPECT_EQ(b[b.size() - 1], 0);
  }
}

// Fills the packet to every level near its end, then appends one more
// record with each writer: nothing passes 4000 bytes and the result always
// parses to exactly the records it counts.
enum class writer { ipv4, name, srv, raw };

// Walks a datagram's structure only (a parse would also need storage for a
// near-full datagram's rdata copies): entries counted by the header must end
// exactly at the datagram's end.
struct section_walk {
  bool whole = false;
  int qd = 0, records = 0;
};

// Steps over names and data by their lengths alone. Both loops stop once the position has passed
// the end, so damaged bytes give whole as false and not a read outside the vector.
section_walk walk_sections(const bytes& b) {
  section_walk out;
  std::size_t pos = 12;
  auto skip_name = [&] {
    while (pos < b.size() && b[pos] != 0 && (b[pos] & 0xC0) == 0) pos += b[pos] + 1u;
    // A name ends either in a two-byte pointer, which is not followed, or in a single zero byte.
    pos += (pos < b.size() && b[pos] != 0) ? 2 : 1;
  };
  // Reads a big-endian number, or 0 where it would reach past the end.
  auto u16 = [&](std::size_t at) { return at + 1 < b.size() ? (b[at] << 8 | b[at + 1]) : 0; };
  // The header holds the counts at offsets 4, 6, 8 and 10; the last three, the record sections,
  // are walked as one run.
  const int qd = u16(4), records = u16(6) + u16(8) + u16(10);
  for (int i = 0; i < qd && pos <= b.size(); ++i, ++out.qd) {
    skip_name();
    pos += 4;
  }
  for (int i = 0; i < records && pos <= b.size(); ++i, ++out.records) {
    skip_name();
    // Type, class, TTL and data length are 10 bytes, with the length at offset 8 of them. An
    // address record thus moves the position by 10 + 4 = 14.
    pos += 10 + static_cast<std::size_t>(u16(pos + 8));
  }
  out.whole = pos == b.size();
  return out;
}

class NearFull : public ::testing::TestWithParam<writer> {};

void write_rdata(tmessage* m, writer w) {
  static const std::uint8_t data[200] = {};
  switch (w) {
    case writer::ipv4: return dns_message_put_ipv4(m, 0x0A000001);
    case writer::name: return dns_message_put_name(m, "target-with-a-long-label.example.local");
    case writer::srv: return dns_message_put_srv(m, 0, 0, 80, "target-with-a-long-label.example.local");
    case writer::raw: return dns_message_put_raw(m, data, sizeof data);
  }
}

TEST_P(NearFull, NothingWrittenPastThePacketAndCountsMatch) {
  static const std::uint8_t filler[4000] = {};
  // Every starting length from 3700 to 4000 is tried, so that the end of the packet falls at
  // different places within the records that follow, down to no room at all.
  for (int level = 3700; level <= 4000; ++level) {
    auto m = fresh_message();
    // one raw record fills to exactly `level` (owner 9 bytes, head 8, rdlength 2)
    const int fill = level - 12 - 9 - 8 - 2;
    dns_message_add_answer(m.get(), "f.local", 16, 1, 120, 0);
    dns_message_put_raw(m.get(), filler, static_cast<std::uint16_t>(fill));
    // Confirms the starting point: at level 4000 the filler is 3969 bytes and the packet is
    // exactly full.
    ASSERT_EQ(dns_message_length(m.get()), level);
    for (int extra = 0; extra < 3; ++extra) {
      dns_message_add_answer(m.get(), ("other" + std::to_string(extra) + ".example.local").c_str(), 1, 1, 120, 0);
      write_rdata(m.get(), GetParam());
      dns_message_add_authority(m.get(), "f.local", 1, 1, 120);
      write_rdata(m.get(), GetParam());
    }
    ASSERT_LE(dns_message_length(m.get()), kPacketSize) << "level " << level;
    // Records are appended without regard to whether they fit, so the walk must show that a count
    // was raised only for what was really written.
    const auto counts = walk_sections(bytes_of(m.get()));
    ASSERT_TRUE(counts.whole) << "level " << level << ": records do not end where the datagram ends";
    EXPECT_EQ(counts.qd, m->qdcount) << "level " << level;
    // The walk does not tell the sections apart, hence the sum.
    EXPECT_EQ(counts.records, m->ancount + m->nscount) << "level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, NearFull, ::testing::Values(writer::ipv4, writer::name, writer::srv, writer::raw));

TEST(RdataWriters, RawDataThatDoesNotFitWritesZeroLength) {
  static const std::uint8_t data[4000] = {};
  auto m = fresh_message();
  dns_message_add_answer(m.get(), "f.local", 16, 1, 120, 0);
  // The overhead is 31 bytes, so 3969 would just fit and 3970 does not. The data is left out as a
  // whole, not cut short, and the record remains with length 0.
  dns_message_put_raw(m.get(), data, 4000 - 12 - 9 - 8 - 2 + 1);  // one byte too many
  EXPECT_EQ(dns_message_length(m.get()), 12 + 9 + 8 + 2);
  EXPECT_EQ(m->ancount, 1);
}

// ---- build, then parse ---------------------------------------------------

TEST(RoundTrip, BuiltResponseParsesBackField_for_field) {
  // The escaped dot belongs to the first label; the second name adds an escaped backslash. Parsing
  // must restore the escapes, or the names would split into different labels.
  const char* instance = "Mr\\. Smith's Printer._ipp._tcp.local.";
  const char* odd = "back\\\\slash\\.dot._ipp._tcp.local.";
  // Only the first 8 bytes are sent, the length 7 and "txtvers"; the closing zero is left out by
  // the sizeof txt - 1 below.
  const std::uint8_t txt[] = {7, 't', 'x', 't', 'v', 'e', 'r', 's', 0};
  auto m = fresh_message();
  m->id = 7;
  m->header.qr = 1;
  m->header.aa = 1;
  // Given without a final dot, yet the parsed name is expected to have one. The top bit of class
  // 0x8001 must survive as well.
  dns_message_add_question(m.get(), "_ipp._tcp.local", 12, 0x8001);
  dns_message_add_answer(m.get(), "_ipp._tcp.local.", 12, 1, 4500, 0);
  dns_message_put_name(m.get(), instance);
  dns_message_add_answer(m.get(), "_ipp._tcp.local.", 12, 1, 4500, 0);
  dns_message_put_name(m.get(), odd);
  dns_message_add_answer(m.get(), instance, 33, 0x8001, 120, 0);
  dns_message_put_srv(m.get(), 0, 5, 631, "printer.local");
  dns_message_add_answer(m.get(), instance, 16, 0x8001, 4500, 0);
  dns_message_put_raw(m.get(), txt, sizeof txt - 1);
  dns_message_add_answer(m.get(), odd, 5, 1, 10, 0);
  dns_message_put_name(m.get(), "printer.local");
  dns_message_add_authority(m.get(), "printer.local.", 1, 0x8001, 120);
  dns_message_put_ipv4(m.get(), 0xC0A8000A);

  auto p = test::parse(bytes_of(m.get()));
  EXPECT_EQ(p->id, 7);
  EXPECT_EQ(p->header.qr, 1);
  EXPECT_EQ(p->header.aa, 1);
  ASSERT_EQ(p->qdcount, 1);
  ASSERT_EQ(p->ancount, 5);
  ASSERT_EQ(p->nscount, 1);
  EXPECT_STREQ(p->qd[0].name, "_ipp._tcp.local.");
  EXPECT_EQ(p->qd[0]._class, 0x8001);
  EXPECT_STREQ(p->an[0].known.ptr.name, instance);
  EXPECT_STREQ(p->an[1].known.ptr.name, odd);
  EXPECT_STREQ(p->an[2].name, instance);
  EXPECT_EQ(p->an[2]._class, 0x8001);
  EXPECT_EQ(p->an[2].ttl, 120u);
  EXPECT_EQ(p->an[2].known.srv.port, 631);
  EXPECT_EQ(p->an[2].known.srv.weight, 5);
  EXPECT_STREQ(p->an[2].known.srv.name, "printer.local.");
  EXPECT_EQ(p->an[3]._type, 16);
  ASSERT_EQ(p->an[3].rdlength, sizeof txt - 1);
  EXPECT_EQ(std::memcmp(p->an[3].rdata, txt, sizeof txt - 1), 0);
  EXPECT_STREQ(p->an[4].name, odd);
  EXPECT_STREQ(p->an[4].known.cname.name, "printer.local.");
  EXPECT_STREQ(p->ns[0].known.a.name, "192.168.0.10");
  // This compares the pointers, not the text: both records must refer to the same stored name.
  EXPECT_EQ(p->an[0].name, p->an[1].name) << "repeated owner not shared";
}

}  // namespace
}  // namespace quorvel

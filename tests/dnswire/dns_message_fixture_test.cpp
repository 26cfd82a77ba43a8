// Datagrams captured from python3-zeroconf and avahi-daemon (see
// tests/dnswire/capture/run-capture) and what each must parse to.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dnswire/dns_message_builder.h"
#include "wire_bytes.h"

namespace quorvel {
namespace {

// Binary mode keeps the bytes as captured, with no newline translation. A file that cannot be
// opened gives an empty vector rather than an error, because a stream iterator on an unopened file
// equals the end iterator at once.
std::vector<std::uint8_t> read_fixture(const std::string& file) {
  std::ifstream in(std::string(QUORVEL_DNSWIRE_FIXTURES) + "/" + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The values follow the wire order and serve as array indexes, so qd must stay 0 and ar must stay
// 3: the parameterized test picks its counters and record arrays with them.
enum section { qd, an, ns, ar };

// One entry: its owner name, type, class, ttl and a summary of its data
// (target name, "prio weight port target", dotted address or raw bytes).
struct entry {
  // A row's index is the number of rows of its section listed before it, so rows of one section
  // must stand in wire order. Rows of different sections may be mixed.
  section sec;
  std::string name;
  // The class is the whole 16-bit field as received. mDNS uses the top bit as a flag, so 0x8001 is
  // class 1 with that flag set and does not equal a plain 1.
  std::uint16_t type, cls;
  std::uint32_t ttl;
  std::string data;
};

// The counts run in the order qd, an, ns, ar. List as many rows per section as its count says,
// because the comparison walks the rows and not the parsed entries.
struct fixture_case {
  const char* file;
  std::uint16_t counts[4];
  std::vector<entry> entries;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// fixture_case. Failures then show the file name instead of a byte dump.
void PrintTo(const fixture_case& c, std::ostream* os) { *os << c.file; }

// Folds the data of a record into one string, so a table row or a rebuilt record can be compared
// with a single equality. Types 2, 5 and 12 are all read through known.ptr.
std::string summary(const tresource& r) {
  switch (r._type) {
    case 2:
    case 5:
    case 12: return r.known.ptr.name;
    case 33:
      return std::to_string(r.known.srv.priority) + " " + std::to_string(r.known.srv.weight) + " " +
             std::to_string(r.known.srv.port) + " " + r.known.srv.name;
    case 1: return r.known.a.name;
    // The length is passed explicitly because raw rdata may hold zero bytes, as the type 47 row
    // does.
    default: return std::string(reinterpret_cast<const char*>(r.rdata), r.rdlength);
  }
}

class Captured : public ::testing::TestWithParam<fixture_case> {};

TEST_P(Captured, ParsesToWhatThePeerSent) {
  const auto& c = GetParam();
  const auto bytes = read_fixture(c.file);
  ASSERT_FALSE(bytes.empty()) << "missing fixture " << c.file;
  auto m = test::parse(bytes);
  const std::uint16_t got[4] = {m->qdcount, m->ancount, m->nscount, m->arcount};
  // Stopping on a wrong count keeps the indexed reads below within the parsed entries.
  for (int s = 0; s < 4; ++s) ASSERT_EQ(got[s], c.counts[s]) << "section " << s;
  int next[4] = {};
  for (const entry& e : c.entries) {
    const int i = next[e.sec]++;
    SCOPED_TRACE(e.name + " type " + std::to_string(e.type));
    if (e.sec == qd) {
      EXPECT_STREQ(m->qd[i].name, e.name.c_str());
      EXPECT_EQ(m->qd[i]._type, e.type);
      EXPECT_EQ(m->qd[i]._class, e.cls);
      continue;
    }
    // Questions were handled above, so slot 0 is null and serves just to keep the section values
    // usable as indexes.
    const presource arrays[4] = {nullptr, m->an, m->ns, m->ar};
    const tresource& r = arrays[e.sec][i];
    EXPECT_STREQ(r.name, e.name.c_str());
    EXPECT_EQ(r._type, e.type);
    EXPECT_EQ(r._class, e.cls);
    EXPECT_EQ(r.ttl, e.ttl);
    EXPECT_EQ(summary(r), e.data);
  }
}

const std::string kWho = "Dr\\. Who's Web._http._tcp.local.";       // one label holding a dot
const std::string kSmith = "Mr. Smith's Printer._ipp._tcp.local.";  // zeroconf sends two labels

// Raw TXT data keeps its length bytes: \x06 precedes the 6 characters of "path=/", and \x0c the 12
// of "rp=ipp/print". A hex escape swallows any hex digits after it, so take care when the text
// after one starts with 0-9 or a-f. Question rows carry 0 and "" for ttl and data, which are not
// compared.
INSTANTIATE_TEST_SUITE_P(
    Peers, Captured,
    ::testing::Values(
        fixture_case{"avahi_response_ptr_srv_txt_a.bin",
                     {0, 5, 0, 0},
                     {{an, kWho, 16, 0x8001, 4500, "\x06path=/"},
                      {an, "_http._tcp.local.", 12, 1, 4500, kWho},
                      {an, kWho, 33, 0x8001, 120, "0 0 8080 avahihost.local."},
                      {an, "avahihost.local.", 1, 0x8001, 120, "169.254.53.1"},
                      {an, "_services._dns-sd._udp.local.", 12, 1, 4500, "_http._tcp.local."}}},
        fixture_case{"avahi_query_known_answer.bin",
                     {1, 1, 0, 0},
                     {{qd, "_ipp._tcp.local.", 12, 1, 0, ""}, {an, "_ipp._tcp.local.", 12, 1, 4500, kSmith}}},
        fixture_case{"avahi_probe.bin",
                     {1, 0, 2, 0},
                     {{qd, kWho, 255, 1, 0, ""},
                      {ns, kWho, 33, 1, 120, "0 0 8080 avahihost.local."},
                      {ns, kWho, 16, 1, 4500, "\x06path=/"}}},
        fixture_case{"zeroconf_response_ptr_srv_txt_a.bin",
                     {0, 4, 0, 0},
                     {{an, "_ipp._tcp.local.", 12, 1, 4500, kSmith},
                      {an, kSmith, 33, 0x8001, 120, "0 0 631 zchost.local."},
                      {an, kSmith, 16, 0x8001, 4500, "\x0crp=ipp/print\x0enote=2nd floor"},
                      {an, "zchost.local.", 1, 0x8001, 120, "169.254.53.2"}}},
        fixture_case{"zeroconf_query_known_answer.bin",
                     {1, 1, 0, 0},
                     // zeroconf re-sends avahi's one-label name split at its dot
                     {{qd, "_http._tcp.local.", 12, 0x8001, 0, ""},
                      {an, "_http._tcp.local.", 12, 1, 4499, "Dr. Who's Web._http._tcp.local."}}},
        fixture_case{"zeroconf_probe.bin",
                     {1, 0, 1, 0},
                     {{qd, "_ipp._tcp.local.", 12, 0x8001, 0, ""}, {ns, "_ipp._tcp.local.", 12, 1, 4500, kSmith}}},
        fixture_case{
            "zeroconf_response_additionals.bin",
            {0, 1, 0, 4},
            {{an, "_ipp._tcp.local.", 12, 1, 4500, kSmith},
             {ar, kSmith, 33, 0x8001, 120, "0 0 631 zchost.local."},
             {ar, "zchost.local.", 1, 0x8001, 120, "169.254.53.2"},
             {ar, kSmith, 16, 0x8001, 4500, "\x0crp=ipp/print\x0enote=2nd floor"},
             {ar, "zchost.local.", 47, 0x8001, 4500, std::string("\xc0O\x00\x00\x00\x04\x00\x00\x00\x08", 10)}}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the name is cut at the first
      // dot: avahi_probe.bin becomes avahi_probe.
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

// The parsed owner names of a response repeat as one shared text.
TEST(Captured, RepeatedOwnerOfAvahiResponseIsOneText) {
  auto m = test::parse(read_fixture("avahi_response_ptr_srv_txt_a.bin"));
  ASSERT_EQ(m->ancount, 5);
  // These compare addresses, not characters. The second check shows that a PTR target shares the
  // text of an owner name too.
  EXPECT_EQ(m->an[0].name, m->an[2].name);
  EXPECT_EQ(m->an[0].name, m->an[1].known.ptr.name);
}

// python3-zeroconf answering a browse for 20 services (captured with
// bench/backend_resolve_trace.sh): 20 PTR answers and 39 additional records,
// which used to outgrow the storage and leave 9 answers.
TEST(Captured, BigZeroconfBrowseResponseParsesWhole) {
  auto m = test::parse(read_fixture("zeroconf_response_20_ptr_39_additional.bin"));
  ASSERT_EQ(m->ancount, 20);
  // A set makes the check independent of the answer order. With 20 answers and 20 expected names
  // each found, no target can be a repeat.
  std::set<std::string> targets;
  for (int i = 0; i < m->ancount; ++i) {
    EXPECT_STREQ(m->an[i].name, "_qbench._tcp.local.");
    ASSERT_EQ(m->an[i]._type, 12);
    targets.insert(m->an[i].known.ptr.name);
  }
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(targets.count("Bench Service " + std::to_string(i) + "._qbench._tcp.local."), 1u) << i;
  ASSERT_EQ(m->arcount, 39);
  EXPECT_STREQ(m->ar[0].name, "bench10.local.");
  EXPECT_EQ(m->ar[0]._type, 47);
  for (int i = 0; i < m->arcount; ++i) EXPECT_NE(m->ar[i].name, nullptr);
}

// Building what was parsed gives a datagram that parses to the same entries.
TEST(Captured, RebuiltResponsesParseAlike) {
  for (const char* file : {"avahi_response_ptr_srv_txt_a.bin", "zeroconf_response_ptr_srv_txt_a.bin"}) {
    auto m = test::parse(read_fixture(file));
    auto b = test::fresh_message();
    b->header.qr = 1;
    for (int i = 0; i < m->ancount; ++i) {
      const tresource& r = m->an[i];
      dns_message_add_answer(b.get(), r.name, r._type, r._class, r.ttl, 0);
      // The put calls name no record; they supply the data of the answer just added, so one must
      // follow each add. Names go back in as escaped text, which the builder has to turn into the
      // original labels.
      if (r._type == 12)
        dns_message_put_name(b.get(), r.known.ptr.name);
      else if (r._type == 33)
        dns_message_put_srv(b.get(), r.known.srv.priority, r.known.srv.weight, r.known.srv.port, r.known.srv.name);
      else if (r._type == 1)
        dns_message_put_ipv4(b.get(), r.known.a.ip);
      else
        dns_message_put_raw(b.get(), r.rdata, r.rdlength);
    }
    // The packet pointer belongs to the builder's message, so the bytes are copied into a vector
    // of their own before parsing.
    const std::uint8_t* p = dns_message_packet(b.get());
    auto again = test::parse(std::vector<std::uint8_t>(p, p + dns_message_length(b.get())));
    ASSERT_EQ(again->ancount, m->ancount) << file;
    for (int i = 0; i < m->ancount; ++i) {
      EXPECT_STREQ(again->an[i].name, m->an[i].name) << file;
      EXPECT_EQ(summary(again->an[i]), summary(m->an[i])) << file;
    }
  }
}

}  // namespace
}  // namespace quorvel

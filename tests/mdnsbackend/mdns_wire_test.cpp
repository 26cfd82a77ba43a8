// Browse, resolve and record query against crafted datagrams sent to the
// group inside the test's own network namespace.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "dnswire/dns_message_parser.h"
#include "mdns_test_support.h"
#include "mdnsbackend/mdns_api.h"
#include "mdnsbackend/mdns_stack.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;

constexpr std::uint32_t kTtl = 120;

// Owns one operation for the length of a test.
struct Operation {
  DNSServiceRef ref = nullptr;
  ~Operation() {
    if (ref != nullptr) mDNSServiceRefDeallocate(ref);
  }
};

bool HasBrowse(const Collector<BrowseEvent>& c, const std::string& name, DNSServiceFlags flags) {
  return c.Any([&](const BrowseEvent& e) { return e.name == name && e.flags == flags; });
}

struct InstanceCase {
  const char* label;      // the instance name as announced
  const char* wire_text;  // its text form inside the PTR target
};

class BrowseInstanceNames : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(BrowseInstanceNames, ReportsTheInstanceAsOneLabelThenItsGoodbye) {
  const InstanceCase& c = GetParam();
  Collector<BrowseEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceBrowse(&op.ref, 0, 0, "_ipp._tcp", "", OnBrowse, &got), 0);
  GroupSender sender;
  const std::string target = std::string(c.wire_text) + "._ipp._tcp.local.";
  ASSERT_TRUE(sender.Send(Response({{"_ipp._tcp.local.", 12, kTtl, PtrData(target)}})));
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return HasBrowse(got, c.label, kDNSServiceFlagsAdd); }));
  const BrowseEvent e = got.Events().front();
  EXPECT_EQ(e.regtype, "_ipp._tcp");
  EXPECT_EQ(e.domain, "local.");
  ASSERT_TRUE(sender.Send(Response({{"_ipp._tcp.local.", 12, 0, PtrData(target)}})));
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return HasBrowse(got, c.label, 0); }));
}

// A label of 63 bytes, the most a label holds, of dots and backslashes:
// its text form is twice as long, every byte escaped.
const std::string kDotsAndSlashes = [] {
  std::string label;
  while (label.size() < 63) label += label.size() % 2 == 0 ? '.' : '\\';
  return label;
}();
const std::string kDotsAndSlashesText = [] {
  std::string text;
  for (char ch : kDotsAndSlashes) text += std::string("\\") + ch;
  return text;
}();

const InstanceCase kInstanceNames[] = {
    {"My Printer", "My Printer"},
    {"Mr. Smith's Printer", "Mr\\. Smith's Printer"},
    {"back\\slash", "back\\\\slash"},
    {"Büro Drucker \xC3\xBC", "Büro Drucker \xC3\xBC"},
    {"Ends.", "Ends\\."},
    {kDotsAndSlashes.c_str(), kDotsAndSlashesText.c_str()},
};

INSTANTIATE_TEST_SUITE_P(Names, BrowseInstanceNames, ::testing::ValuesIn(kInstanceNames));

TEST(MdnsBrowse, DomainWithAndWithoutDotsAsksTheSameName) {
  Collector<BrowseEvent> a, b;
  Operation op_a, op_b;
  ASSERT_EQ(mDNSServiceBrowse(&op_a.ref, 0, 0, "_ipp._tcp", nullptr, OnBrowse, &a), 0);
  ASSERT_EQ(mDNSServiceBrowse(&op_b.ref, 0, 0, "_ipp._tcp.", "local", OnBrowse, &b), 0);
  GroupSender sender;
  ASSERT_TRUE(sender.Send(Response({{"_ipp._tcp.local.", 12, kTtl, PtrData("P._ipp._tcp.local.")}})));
  // One query for both, each told of every answer.
  ASSERT_TRUE(PumpUntil({op_a.ref, op_b.ref}, [&] {
    return HasBrowse(a, "P", kDNSServiceFlagsAdd) && HasBrowse(b, "P", kDNSServiceFlagsAdd);
  }));
}

TEST(MdnsBrowse, ResponsesFromAnotherPortOrAnUnattachedSourceAreIgnored) {
  Collector<BrowseEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceBrowse(&op.ref, 0, 0, "_ipp._tcp", "", OnBrowse, &got), 0);
  GroupSender legacy(5354), unattached(5353, nullptr), proper(5353);
  ASSERT_TRUE(legacy.Send(Response({{"_ipp._tcp.local.", 12, kTtl, PtrData("Spoofed._ipp._tcp.local.")}})));
  ASSERT_TRUE(unattached.Send(Response({{"_ipp._tcp.local.", 12, kTtl, PtrData("Spoofed._ipp._tcp.local.")}})));
  ASSERT_TRUE(proper.Send(Response({{"_ipp._tcp.local.", 12, kTtl, PtrData("Real._ipp._tcp.local.")}})));
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return HasBrowse(got, "Real", kDNSServiceFlagsAdd); }));
  EXPECT_FALSE(got.Any([](const BrowseEvent& e) { return e.name == "Spoofed"; }));
}

// A valid response padded with an additional TXT record to exactly size bytes.
Bytes PaddedResponse(const std::string& instance, std::size_t size) {
  const Record ptr{"_ipp._tcp.local.", 12, kTtl, PtrData(instance + "._ipp._tcp.local.")};
  const std::size_t base = Response({ptr}, {{"pad.local.", 16, kTtl, {}}}).size();
  Bytes pad(size - base, 0);
  // TXT strings of at most 255 bytes each.
  for (std::size_t i = 0; i < pad.size(); i += 256)
    pad[i] = static_cast<std::uint8_t>(std::min<std::size_t>(255, pad.size() - i - 1));
  Bytes r = Response({ptr}, {{"pad.local.", 16, kTtl, pad}});
  r.resize(size);
  return r;
}

TEST(MdnsBrowse, GarbageTruncatedAndOversizedDatagramsDoNotHideValidOnes) {
  Collector<BrowseEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceBrowse(&op.ref, 0, 0, "_ipp._tcp", "", OnBrowse, &got), 0);
  GroupSender sender;
  std::mt19937 random(5353);
  for (int i = 0; i < 40; ++i) {
    Bytes junk(random() % 600);
    for (auto& b : junk) b = static_cast<std::uint8_t>(random());
    if (junk.size() > 2) junk[2] |= 0x80;  // claims to be a response
    ASSERT_TRUE(sender.Send(junk));
  }
  const Bytes valid = Response({{"_ipp._tcp.local.", 12, kTtl, PtrData("Cut._ipp._tcp.local.")},
                                {"Cut._ipp._tcp.local.", 33, kTtl, SrvData(631, "h.local.")}});
  for (std::size_t n = 0; n < valid.size(); n += 3) {
    ASSERT_TRUE(sender.Send(Bytes(valid.begin(), valid.begin() + static_cast<long>(n))));
  }
  ASSERT_TRUE(sender.Send(PaddedResponse("Too Big", 4001)));
  ASSERT_TRUE(sender.Send(PaddedResponse("Far Too Big", 60000)));
  ASSERT_TRUE(sender.Send(PaddedResponse("Exactly Fits", 4000)));
  ASSERT_TRUE(sender.Send(Response({{"_ipp._tcp.local.", 12, kTtl, PtrData("After Junk._ipp._tcp.local.")}})));
  ASSERT_TRUE(PumpUntil({op.ref}, [&] {
    return HasBrowse(got, "Exactly Fits", kDNSServiceFlagsAdd) && HasBrowse(got, "After Junk", kDNSServiceFlagsAdd);
  }));
  EXPECT_FALSE(got.Any([](const BrowseEvent& e) { return e.name == "Too Big" || e.name == "Far Too Big"; }))
      << "a datagram over 4000 bytes was read cut short";
}

// The name a browse reported resolves whole, whatever dots and backslashes
// it holds, wherever they stand.
class ResolveInstanceNames : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(ResolveInstanceNames, DeliversSrvWithTxt) {
  const InstanceCase& c = GetParam();
  Collector<ResolveEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceResolve(&op.ref, 0, 0, c.label, "_ipp._tcp.", "local.", OnResolve, &got), 0);
  const std::string full = std::string(c.wire_text) + "._ipp._tcp.local.";
  const Bytes txt = TxtData({"txtvers=1", "rp=printers/q"});
  GroupSender sender;
  ASSERT_TRUE(
      sender.Send(Response({{full, 33, kTtl, SrvData(631, "smith.local."), true}, {full, 16, kTtl, txt, true}})));
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty(); }));
  const ResolveEvent e = got.Events().front();
  EXPECT_EQ(e.fullname, full);
  EXPECT_EQ(e.host, "smith.local.");
  const auto* port = reinterpret_cast<const std::uint8_t*>(&e.port_net);
  EXPECT_EQ(port[0], 0x02);
  EXPECT_EQ(port[1], 0x77);
  EXPECT_EQ(e.txt, txt);
}

INSTANTIATE_TEST_SUITE_P(Names, ResolveInstanceNames, ::testing::ValuesIn(kInstanceNames));

TEST(MdnsResolve, SrvWithoutTxtIsRepliedAfterItsWaitWithAnEmptyTxt) {
  Collector<ResolveEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceResolve(&op.ref, 0, 0, "NoTxt", "_ipp._tcp", "", OnResolve, &got), 0);
  GroupSender sender;
  ASSERT_TRUE(sender.Send(Response({{"NoTxt._ipp._tcp.local.", 33, kTtl, SrvData(80, "n.local.")}})));
  // No further datagram: the stack itself wakes when the wait for a TXT is over.
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty(); }));
  const ResolveEvent e = got.Events().front();
  EXPECT_EQ(e.host, "n.local.");
  EXPECT_TRUE(e.txt.empty());
  EXPECT_TRUE(e.txt_null);
}

TEST(MdnsQueryRecord, DeliversAddressAndPtrDataButNoOtherTypes) {
  struct Case {
    std::uint16_t type;
    Bytes rdata;
    Bytes expected;
  } cases[] = {
      {1, {192, 168, 0, 10}, {192, 168, 0, 10}},
      {28, Bytes{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       Bytes{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {12, PtrData("_ipp._tcp.local."), PtrData("_ipp._tcp.local.")},
  };
  for (const Case& c : cases) {
    Collector<RecordEvent> got;
    Operation op;
    ASSERT_EQ(mDNSServiceQueryRecord(&op.ref, 0, 0, "host.local", c.type, 1, OnRecord, &got), 0);
    GroupSender sender;
    ASSERT_TRUE(sender.Send(Response({{"host.local.", c.type, kTtl, c.rdata}})));
    ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty(); })) << "type " << c.type;
    const RecordEvent e = got.Events().front();
    EXPECT_EQ(e.name, "host.local.");
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.rrclass, 1) << "class IN, as the system's library gives it";
    EXPECT_EQ(e.flags, kDNSServiceFlagsAdd);
    EXPECT_NE(e.link, 0u) << "the interface it was heard on";
    EXPECT_EQ(e.rdata, c.expected) << "type " << c.type;
    EXPECT_NE(e.ttl, 0u);
  }
}

TEST(MdnsQueryRecord, TxtQueryNeverReplies) {
  Collector<RecordEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceQueryRecord(&op.ref, 0, 0, "host.local", 16, 1, OnRecord, &got), 0);
  Collector<RecordEvent> marker;
  Operation a;
  ASSERT_EQ(mDNSServiceQueryRecord(&a.ref, 0, 0, "host.local", 1, 1, OnRecord, &marker), 0);
  GroupSender sender;
  ASSERT_TRUE(
      sender.Send(Response({{"host.local.", 16, kTtl, TxtData({"a=b"})}, {"host.local.", 1, kTtl, {10, 0, 0, 1}}})));
  ASSERT_TRUE(PumpUntil({op.ref, a.ref}, [&] { return !marker.Events().empty(); }));
  PumpUntil(
      {op.ref}, [] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(got.Events().empty());
}

// A query as a peer on the group reads it.
struct SeenQuery {
  bool tc;
  std::vector<std::string> questions;
  std::vector<std::string> known;  // PTR targets listed as known answers
};

// Queries sent to the group, read off the wire by a socket of its own.
class GroupQueries {
 public:
  GroupQueries() {
    int room = 4 << 20;
    setsockopt(listener_.fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }

  // The queries that arrived meanwhile, in order; responses are passed over.
  std::vector<SeenQuery> Read() {
    std::vector<SeenQuery> out;
    for (const Bytes& d : listener_.Drain()) {
      auto m = std::make_unique<tmessage>();
      std::memset(static_cast<void*>(m.get()), 0, sizeof(tmessage));
      if (dns_message_parse(m.get(), d.data(), d.size()) != ParseResult::kWhole || m->header.qr != 0) continue;
      SeenQuery q{m->header.tc != 0, {}, {}};
      for (int i = 0; i < m->qdcount; ++i) q.questions.push_back(m->qd[i].name);
      for (int i = 0; i < m->ancount; ++i)
        if (m->an[i]._type == 12) q.known.push_back(m->an[i].known.ptr.name);
      out.push_back(std::move(q));
    }
    return out;
  }

 private:
  GroupListener listener_{"127.0.0.1"};
};

// RFC 6762 section 7.2: a query that holds more known answers than fit one
// datagram says so with the TC bit and lists the rest in the datagrams that
// follow at once, so that responders repeat none of the 2,000 instances.
TEST(MdnsKnownAnswers, TwoThousandPointersGoOutWholeInDatagramsWithTheTcBit) {
  constexpr int kInstances = 2000;
  constexpr int kPerResponse = 40;
  const std::string type = "_qka._tcp.local.";
  Collector<BrowseEvent> got;
  Operation op;
  GroupQueries wire;
  ASSERT_EQ(mDNSServiceBrowse(&op.ref, 0, 0, "_qka._tcp", "", OnBrowse, &got), 0);
  std::set<std::string> published;
  std::vector<Bytes> responses;
  for (int first = 0; first < kInstances; first += kPerResponse) {
    std::vector<Record> answers;
    for (int i = first; i < first + kPerResponse; ++i) {
      const std::string target = "Instance " + std::to_string(i) + "." + type;
      answers.push_back({type, 12, 4500, PtrData(target)});
      published.insert(target);
    }
    responses.push_back(Response(answers));
  }
  const auto browsed = [&](std::size_t count) {
    std::set<std::string> names;
    for (const BrowseEvent& e : got.Events()) names.insert(e.name + "." + type);
    return names.size() >= count;
  };
  // Ten responses at a time, each batch heard before the next goes, so that
  // no socket buffer overflows however slowly the stack runs; a batch not
  // heard whole is sent again.
  constexpr std::size_t kBatch = 10;
  GroupSender sender;
  for (std::size_t first = 0; first < responses.size(); first += kBatch) {
    const std::size_t count = std::min(responses.size(), first + kBatch) * kPerResponse;
    for (int attempt = 0; attempt < 3 && !browsed(count); ++attempt) {
      for (std::size_t i = first; i < first + kBatch && i < responses.size(); ++i)
        ASSERT_TRUE(sender.Send(responses[i]));
      PumpUntil(
          {op.ref}, [&] { return browsed(count); }, std::chrono::seconds(10));
    }
    ASSERT_TRUE(browsed(count)) << got.Events().size() << " replies";
  }
  wire.Read();  // the questions before the answers were heard
  // The query's next question lists them; the user's refresh asks it now.
  ASSERT_TRUE(MdnsStack::RefreshQueries());
  std::vector<SeenQuery> seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t start = 0;
  bool whole = false;
  while (!whole && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (SeenQuery& q : wire.Read()) seen.push_back(std::move(q));
    for (start = 0; start < seen.size(); ++start)
      if (seen[start].questions == std::vector<std::string>{type} && seen[start].tc) break;
    for (std::size_t i = start; i < seen.size(); ++i)
      if (!seen[i].tc) {
        seen.resize(i + 1);
        whole = true;
        break;
      }
  }
  ASSERT_TRUE(whole) << "no question with the TC bit and its last datagram was seen";
  std::set<std::string> listed;
  for (std::size_t i = start; i < seen.size(); ++i) {
    if (i > start) {
      EXPECT_TRUE(seen[i].questions.empty()) << "datagram " << i - start << " asks nothing more";
    }
    for (const std::string& k : seen[i].known) EXPECT_TRUE(listed.insert(k).second) << k << " listed once";
  }
  EXPECT_EQ(listed, published) << "every instance, in " << seen.size() - start << " datagrams";
}

}  // namespace
}  // namespace quorvel

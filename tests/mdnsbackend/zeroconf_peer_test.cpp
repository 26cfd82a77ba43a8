// The built-in back-end against python3-zeroconf as the responder, both
// inside the test's private network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "mdns_test_support.h"
#include "mdnsbackend/mdns_api.h"
#include "mdnsbackend/mdns_stack.h"
#include "peer_process.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;

// A single responder process publishes a fixed table of services on text commands, and the tests
// check what browse, resolve and record queries report about them. The same table builds the
// commands and the expected values, so the two sides cannot drift apart. Callbacks append events
// to a collector, and a test pumps its operations until a condition on those events holds. Tests
// that publish more either use a service type of their own or withdraw the service at the end. The
// flood test also sends multicast responses itself and lowers the stack's cache limit.
struct Published {
  const char* name;
  const char* type;
  // Host byte order; the resolve test converts the reported port before comparing.
  std::uint16_t port;
  const char* host;
  const char* ip;
  std::vector<std::string> txt;
};

// Two services share _ipp._tcp, so a browse has to report more than one instance and still leave
// out the _http._tcp one. The second name has two-byte UTF-8 characters inside and at its end.
const Published kServices[] = {
    {"Quorvel Test Printer", "_ipp._tcp.local.", 631, "qprinter.local.", "192.0.2.10", {"rp=printers/q", "note=first"}},
    {"B\xC3\xBCro Drucker \xC3\xBC", "_ipp._tcp.local.", 632, "buero.local.", "192.0.2.11", {"pdl=application/pdf"}},
    {"Web Thing", "_http._tcp.local.", 8080, "webthing.local.", "192.0.2.12", {"path=/"}},
};

// The first row's strings become rp=printers/q,note=first. A string with a comma of its own could
// not be told from two strings, so the table has none.
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

std::string PublishLine(const Published& p) {
  return std::string("publish ") + p.name + "|" + p.type + "|" + std::to_string(p.port) + "|" + p.host + "|" + p.ip +
         "|" + Join(p.txt);
}

// TXT data is a run of strings, each after a length byte: 3 q = 1 yields q=1 and moves i from 0 to
// 4. A multiset ignores the order of the strings but still counts duplicates.
std::multiset<std::string> TxtStrings(const Bytes& txt) {
  std::multiset<std::string> out;
  for (std::size_t i = 0; i < txt.size();) {
    const std::size_t n = txt[i];
    // A length that points past the end stops the walk; the strings read before it are kept.
    if (i + 1 + n > txt.size()) break;
    out.emplace(txt.begin() + static_cast<long>(i) + 1, txt.begin() + static_cast<long>(i + 1 + n));
    i += 1 + n;
  }
  return out;
}

// Ends the operation on leaving the scope, also when a failed ASSERT returns early. Declare it
// after the collector its callback writes to: locals are destroyed in reverse order, so the
// operation is gone before its collector.
struct Operation {
  DNSServiceRef ref = nullptr;
  ~Operation() {
    if (ref != nullptr) mDNSServiceRefDeallocate(ref);
  }
};

class ZeroconfPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* src = std::getenv("QUORVEL_SOURCE_DIR");
    const std::string script = std::string(src != nullptr ? src : ".") + "/tests/mdnsbackend/peers/zeroconf_publish.py";
    peer_ = std::make_unique<PeerProcess>(std::vector<std::string>{"/usr/bin/python3", script});
    // The script has to report that it is ready before the first command is sent.
    ASSERT_EQ(peer_->ReadLine(), "ready");
    for (const auto& s : kServices) ASSERT_TRUE(peer_->Command(PublishLine(s))) << s.name;
  }
  static void TearDownTestSuite() {
    if (peer_) peer_->Command("quit");
    peer_.reset();
  }
  static std::unique_ptr<PeerProcess> peer_;
};
std::unique_ptr<PeerProcess> ZeroconfPeer::peer_;

TEST_F(ZeroconfPeer, BrowseSeesExactlyThePublishedInstancesOfItsType) {
  for (const char* type : {"_ipp._tcp", "_http._tcp"}) {
    std::set<std::string> expected;
    for (const auto& s : kServices) {
      // The table holds full types: _ipp._tcp plus .local. must equal the row's _ipp._tcp.local.
      // to count.
      if (std::string(s.type) == std::string(type) + ".local.") expected.insert(s.name);
    }
    Collector<BrowseEvent> got;
    Operation op;
    ASSERT_EQ(mDNSServiceBrowse(&op.ref, 0, 0, type, "", OnBrowse, &got), 0);
    // A set folds repeated reports of one instance, so waiting on its size counts distinct names.
    auto names = [&] {
      std::set<std::string> n;
      for (const auto& e : got.Events()) n.insert(e.name);
      return n;
    };
    // Waiting for at least the expected number lets a surplus name end the wait and then fail the
    // exact comparison below.
    ASSERT_TRUE(PumpUntil({op.ref}, [&] { return names().size() >= expected.size(); })) << type;
    EXPECT_EQ(names(), expected) << type;
    for (const auto& e : got.Events()) {
      EXPECT_EQ(e.regtype, type);
      EXPECT_EQ(e.domain, "local.");
      // Equality, not a bit test: a removal or an additional flag fails too.
      EXPECT_EQ(e.flags, kDNSServiceFlagsAdd);
    }
  }
}

TEST_F(ZeroconfPeer, ResolveDeliversHostPortAndTheWholeTxt) {
  for (const auto& s : kServices) {
    Collector<ResolveEvent> got;
    Operation op;
    const std::string type(s.type);
    // Cuts the domain off the table's type, so _ipp._tcp.local. is passed as _ipp._tcp. with its
    // dot kept.
    const std::string regtype = type.substr(0, type.size() - std::string("local.").size());
    ASSERT_EQ(mDNSServiceResolve(&op.ref, 0, 0, s.name, regtype.c_str(), "local.", OnResolve, &got), 0);
    ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty(); })) << s.name;
    const ResolveEvent e = got.Events().front();
    // The full name is expected unescaped, with the spaces and UTF-8 bytes of the instance name as
    // published.
    EXPECT_EQ(e.fullname, std::string(s.name) + "." + s.type);
    EXPECT_EQ(e.host, s.host);
    EXPECT_EQ(ntohs(e.port_net), s.port);
    EXPECT_EQ(TxtStrings(e.txt), std::multiset<std::string>(s.txt.begin(), s.txt.end())) << s.name;
  }
}

TEST_F(ZeroconfPeer, RecordQueriesGiveThePublishedAddressAndServiceTypes) {
  Collector<RecordEvent> a, types;
  Operation op_a, op_types;
  // Record type 1 is an IPv4 address, 12 is a pointer, and class 1 is Internet. This name has no
  // final dot, but the events must carry one.
  ASSERT_EQ(mDNSServiceQueryRecord(&op_a.ref, 0, 0, "qprinter.local", 1, 1, OnRecord, &a), 0);
  ASSERT_EQ(mDNSServiceQueryRecord(&op_types.ref, 0, 0, "_services._dns-sd._udp.local.", 12, 1, OnRecord, &types), 0);
  auto has_type = [&](const char* t) {
    // A pointer's data is a name in wire form, so the wanted type is encoded and compared as
    // bytes. A TTL of 0 announces a withdrawal and does not count.
    const Bytes wire = WireName(t);
    return types.Any([&](const RecordEvent& e) { return e.rdata == wire && e.ttl != 0; });
  };
  ASSERT_TRUE(PumpUntil({op_a.ref, op_types.ref}, [&] {
    return !a.Events().empty() && has_type("_ipp._tcp.local.") && has_type("_http._tcp.local.");
  }));
  EXPECT_EQ(a.Events().front().rdata, (Bytes{192, 0, 2, 10}));
  for (const auto& e : a.Events()) EXPECT_EQ(e.name, "qprinter.local.");
}

TEST_F(ZeroconfPeer, UnregisterGoodbyeIsReportedAsRemoval) {
  Collector<BrowseEvent> got;
  Operation op;
  // The browse starts before the service exists, so both its arrival and its goodbye reach a
  // running operation.
  ASSERT_EQ(mDNSServiceBrowse(&op.ref, 0, 0, "_printer._tcp", "", OnBrowse, &got), 0);
  ASSERT_TRUE(peer_->Command("publish Short Lived|_printer._tcp.local.|515|short.local.|192.0.2.20|q=1"));
  ASSERT_TRUE(PumpUntil({op.ref}, [&] {
    return got.Any([](const BrowseEvent& e) { return e.name == "Short Lived" && e.flags == kDNSServiceFlagsAdd; });
  }));
  ASSERT_TRUE(peer_->Command("unregister Short Lived|_printer._tcp.local."));
  ASSERT_TRUE(PumpUntil(
      {op.ref}, [&] { return got.Any([](const BrowseEvent& e) { return e.name == "Short Lived" && e.flags == 0; }); }));
}

TEST_F(ZeroconfPeer, UpdatedTxtReachesARunningResolve) {
  ASSERT_TRUE(peer_->Command("publish Changing|_ipp._tcp.local.|631|changing.local.|192.0.2.21|note=before"));
  Collector<ResolveEvent> got;
  Operation op;
  ASSERT_EQ(mDNSServiceResolve(&op.ref, 0, 0, "Changing", "_ipp._tcp", "", OnResolve, &got), 0);
  auto with = [&](const char* s) {
    return got.Any([&](const ResolveEvent& e) { return TxtStrings(e.txt).count(s) != 0; });
  };
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return with("note=before"); }));
  ASSERT_TRUE(peer_->Command("update Changing|_ipp._tcp.local.|note=after"));
  // The same resolve must call back again for the new text; no second operation is started.
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return with("note=after"); }));
  // This service shares _ipp._tcp with the table, and the browse test accepts only the table's
  // instances, so it must not stay published.
  ASSERT_TRUE(peer_->Command("unregister Changing|_ipp._tcp.local."));
}

// Another host on the link (127.0.0.2) floods pointers to instances that
// never resolve, far past the cache's bound, while the workers' way of
// following a python3-zeroconf service is under way: the type browsed, the
// instance resolved and that resolve released, the host's address followed.
// The flood's type is browsed too, so its pointers are followed as well.
// The service loses nothing; the flood's pointers come and go.
TEST_F(ZeroconfPeer, AFloodOfPointersToNothingNeverCostsAResolvedService) {
  constexpr std::size_t kCacheBound = 300;  // the stack's bound, lowered so that a short flood passes it
  // 1500 pointers in datagrams of 20 make 75 datagrams, and five times as many pointers as the
  // cache may hold.
  constexpr int kFlood = 1500, kPerDatagram = 20;
  const Published& real = kServices[2];
  Collector<BrowseEvent> browsed, flooded;
  Collector<RecordEvent> address;
  Operation browse, flood_browse, a;
  ASSERT_EQ(mDNSServiceBrowse(&browse.ref, 0, 0, "_http._tcp", "", OnBrowse, &browsed), 0);
  ASSERT_EQ(mDNSServiceBrowse(&flood_browse.ref, 0, 0, "_qflood._tcp", "", OnBrowse, &flooded), 0);
  {
    Collector<ResolveEvent> resolved;
    // The inner scope ends this resolve as soon as it has answered, so during the flood no resolve
    // keeps asking for the service.
    Operation resolve;
    ASSERT_EQ(mDNSServiceResolve(&resolve.ref, 0, 0, real.name, "_http._tcp", "local.", OnResolve, &resolved), 0);
    ASSERT_TRUE(PumpUntil({resolve.ref, browse.ref}, [&] { return !resolved.Events().empty(); }));
  }
  ASSERT_EQ(mDNSServiceQueryRecord(&a.ref, 0, 0, real.host, 1, 1, OnRecord, &address), 0);
  const std::vector<DNSServiceRef> refs = {browse.ref, flood_browse.ref, a.ref};
  // The instance and its address must have been reported before the flood; otherwise finding no
  // removal afterwards would prove nothing.
  ASSERT_TRUE(PumpUntil(refs, [&] {
    return !address.Events().empty() && browsed.Any([&](const BrowseEvent& e) { return e.name == real.name; });
  }));
  // The limit is lowered only after the service is known, on each link's engine. The Release below
  // balances this Acquire.
  MdnsStack::Acquire().WithCore([&](MdnsStackCore& core) {
    core.ForEachLink([&](const MdnsLinkView& link) { link.engine->cache_limit = kCacheBound; });
  });
  MdnsStack::Release();

  const auto removals = [&] {
    // One snapshot is kept so that both iterators below belong to the same vector.
    const std::vector<BrowseEvent> events = flooded.Events();
    return std::count_if(events.begin(), events.end(), [](const BrowseEvent& e) { return e.flags == 0; });
  };
  GroupSender flood(5353, "127.0.0.2", true);
  // Every pointer names a different instance and has a TTL of 4500 seconds, so none expires during
  // the test and removals come from the cache limit.
  for (int first = 0; first < kFlood; first += kPerDatagram) {
    std::vector<Record> ptrs;
    for (int i = first; i < first + kPerDatagram; ++i)
      ptrs.push_back({"_qflood._tcp.local.", 12, 4500, PtrData("Flood " + std::to_string(i) + "._qflood._tcp.local.")});
    ASSERT_TRUE(flood.Send(Response(ptrs)));
    // The condition is never true, so this simply runs the operations for 5 milliseconds and lets
    // them read between datagrams.
    PumpUntil(
        refs, [] { return false; }, std::chrono::milliseconds(5));
  }
  // Some datagrams may have been dropped by a full socket buffer: enough of
  // the flood arrived once its pointers had to make room for each other.
  EXPECT_TRUE(PumpUntil(refs, [&] { return removals() > 100; })) << removals() << " flood pointers let go";
  // Another half second gives a late removal of the real service time to show up before the
  // checks.
  PumpUntil(
      refs, [] { return false; }, std::chrono::milliseconds(500));
  EXPECT_FALSE(browsed.Any([&](const BrowseEvent& e) { return e.name == real.name && e.flags == 0; }))
      << "the instance stayed listed";
  EXPECT_FALSE(address.Any([](const RecordEvent& e) { return (e.flags & kDNSServiceFlagsAdd) == 0; }))
      << "its address stayed";
}

}  // namespace
}  // namespace quorvel

// The avahi back-end against a private avahi-daemon (with two static
// services, one with a dot in its name) and python3-zeroconf peers on the far side of a veth pair: browse, resolve,
// record queries of both address families, registration, name conflicts and
// refused arguments, through the back-end's entry points.
#include <arpa/inet.h>
#include <net/if.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "avahi_test_support.h"
#include "avahibackend/avahi_connection.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypePTR = 12;
constexpr std::uint16_t kTypeAAAA = 28;
constexpr std::uint16_t kClassIN = 1;

// Starts one daemon for a whole suite and shares it among the tests. The parameterised fixtures
// below are suites of their own, so each of them runs the suite set-up and tear-down again with
// the same static members.
class AvahiDaemon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loaded_ = LoadAvahiBackEnd();
    daemon_ = new Daemon(SourceDir() + "/tests/avahibackend/services");
    // Without the library the daemon is not started; the two flags let SetUp name the cause.
    up_ = loaded_ && daemon_->Start();
  }
  static void TearDownTestSuite() {
    delete daemon_;
    UnloadAvahiBackEnd();
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(loaded_) << "avahi's client library is not installed";
    ASSERT_TRUE(up_) << "avahi-daemon did not start";
  }
  void TearDown() override {
    // Every operation of the test is gone, and with the last the connection.
    EXPECT_FALSE(avahi::Connection::Exists());
  }

  static bool loaded_, up_;
  static Daemon* daemon_;
};
bool AvahiDaemon::loaded_ = false;
bool AvahiDaemon::up_ = false;
Daemon* AvahiDaemon::daemon_ = nullptr;

// Splits a TXT record into its strings, each led by a length byte. The bytes 3 "a=1" 5 "b=two" are
// read at 0 and 4, and the walk ends at 10. The set makes comparisons independent of order, and it
// also hides duplicates.
std::set<std::string> TxtStrings(const Bytes& txt) {
  std::set<std::string> strings;
  for (std::size_t i = 0; i < txt.size(); i += 1 + txt[i]) {
    // A length that points past the end stops the walk and keeps what was read: for {9, 'a'}, 0 +
    // 1 + 9 exceeds 2.
    if (i + 1 + txt[i] > txt.size()) break;
    strings.emplace(txt.begin() + static_cast<long>(i) + 1, txt.begin() + static_cast<long>(i) + 1 + txt[i]);
  }
  return strings;
}

// Encodes a dotted name as DNS labels: "_qtest._tcp.local" becomes 6 "_qtest" 4 "_tcp" 5 "local"
// 0, 19 bytes in all. Every dot separates, as there is no escape for one inside a label, and label
// lengths are not checked. A final dot changes nothing, because the loop ends behind it.
Bytes WireName(const std::string& dotted) {
  Bytes out;
  std::size_t start = 0;
  while (start < dotted.size()) {
    const std::size_t dot = dotted.find('.', start);
    // For the last label dot is npos, and substr cuts the oversized count at the end of the
    // string.
    const std::string label = dotted.substr(start, dot - start);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    start = dot == std::string::npos ? dotted.size() : dot + 1;
  }
  out.push_back(0);
  return out;
}

// Follows the instances of two holders, the far peer and the daemon's static services, through one
// browse. Only the peer's may disappear when it says goodbye.
TEST_F(AvahiDaemon, BrowseListsEveryInstanceOnceAndDropsThePeersOnTheirGoodbye) {
  auto peer = FarPublisher(PublisherSpec(
      {ServiceSpec("_qtest._tcp.local.", "Zero One", 9100), ServiceSpec("_qtest._tcp.local.", "Zero Two", 9101)}));
  ASSERT_NE(peer, nullptr) << "the zeroconf publisher did not start";
  // The collector is declared before the operation so that it is destroyed after it: replies write
  // into it as long as the operation lives. The other tests keep this order too.
  Collector<BrowseEvent> got;
  Operation op;
  ASSERT_EQ(AvahiServiceBrowse(&op.ref, 0, 0, "_qtest._tcp", "", OnBrowse, &got), kDNSServiceErr_NoError);
  const auto added = [&](const std::string& name) {
    // The flags must equal the add flag exactly; a reply that carried a further flag would not
    // count.
    return got.Count([&](const BrowseEvent& e) { return e.name == name && e.flags == kDNSServiceFlagsAdd; });
  };
  // This waits only for the first sight of each name. Whether one came twice is checked at the end
  // of the test.
  ASSERT_TRUE(PumpUntil({op.ref}, [&] {
    return added("Zero One") && added("Zero Two") && added("Static Printer") && added("Mr. Smith's Printer");
  }));
  const std::uint32_t q0 = if_nametoindex("q0");
  for (const BrowseEvent& e : got.Events()) {
    EXPECT_EQ(e.regtype, "_qtest._tcp.");
    EXPECT_EQ(e.domain, "local.");
    // The browse was asked with interface 0, yet every event has to name the real interface.
    EXPECT_EQ(e.interface, q0);
  }

  ASSERT_TRUE(peer->Send("goodbye"));
  ASSERT_EQ(peer->ReadLine(), "gone");
  const auto removed = [&](const std::string& name) {
    return got.Count([&](const BrowseEvent& e) { return e.name == name && e.flags == 0; });
  };
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return removed("Zero One") && removed("Zero Two"); }));
  EXPECT_EQ(removed("Static Printer"), 0u);
  EXPECT_EQ(removed("Mr. Smith's Printer"), 0u);
  // Counted after the goodbye, so that an instance added again while the others were leaving shows
  // up as well.
  for (const char* name : {"Zero One", "Zero Two", "Static Printer", "Mr. Smith's Printer"}) {
    EXPECT_EQ(added(name), 1u) << name << " appeared more than once";
  }
}

struct ResolveCase {
  // Becomes part of the test's name, where gtest takes only letters, digits and underscores.
  const char* what;
  const char* name;
  const char* host;
  // In host byte order; the reply's port is converted before the comparison.
  std::uint16_t port;
  std::set<std::string> txt;
};

class AvahiResolve : public AvahiDaemon, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(AvahiResolve, GivesTheHostThePortAndTheTxtRecordAsPublished) {
  const ResolveCase& c = GetParam();
  // Published in every case, though only the "peer" case resolves it; the other two ask for the
  // daemon's own services.
  auto peer =
      FarPublisher(PublisherSpec({ServiceSpec("_qtest._tcp.local.", "Zero One", 9100, R"({"k":"v","path":"/a b"})")}));
  ASSERT_NE(peer, nullptr);
  Collector<ResolveEvent> got;
  Operation op;
  ASSERT_EQ(AvahiServiceResolve(&op.ref, 0, 0, c.name, "_qtest._tcp.", "local.", OnResolve, &got),
            kDNSServiceErr_NoError);
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty(); }));
  const ResolveEvent e = got.Events().front();
  EXPECT_EQ(e.host, c.host);
  EXPECT_EQ(ntohs(e.port_net), c.port);
  // Compared as sets, so the order of the strings within the record does not matter.
  EXPECT_EQ(TxtStrings(e.txt), c.txt);
  EXPECT_EQ(e.interface, if_nametoindex("q0"));
}

// One instance is held by the far peer and two by the daemon. The name with a dot is passed as it
// is, without escapes, and must still be found as one instance name.
INSTANTIATE_TEST_SUITE_P(
    Instances, AvahiResolve,
    ::testing::Values(ResolveCase{"peer", "Zero One", "zchost.local.", 9100, {"k=v", "path=/a b"}},
                      ResolveCase{"daemons_own", "Static Printer", "quorvel-avahi-test.local.", 631, {"note=static"}},
                      ResolveCase{"dot_in_the_name",
                                  "Mr. Smith's Printer",
                                  "quorvel-avahi-test.local.",
                                  515,
                                  {"note=dotted name", "rp=printers/smith"}}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.what); });

// Asks for both addresses of one host through two operations side by side, then checks that a
// goodbye is reported to both.
TEST_F(AvahiDaemon, AddressQueriesOfBothFamiliesReportPresentRecords) {
  auto peer = FarPublisher(PublisherSpec(
      {ServiceSpec("_qsix._tcp.local.", "Six", 80, "{}", "sixhost.local.", R"(["169.254.53.2","fd00::53:2"])")}));
  ASSERT_NE(peer, nullptr);
  Collector<RecordEvent> four, six;
  Operation a, aaaa;
  // The host is written without its final dot here and with it in the next query. The replies are
  // expected to carry the dot in either spelling, which the check of v4.name shows for this one.
  ASSERT_EQ(AvahiServiceQueryRecord(&a.ref, 0, 0, "sixhost.local", kTypeA, kClassIN, OnRecord, &four), 0);
  ASSERT_EQ(AvahiServiceQueryRecord(&aaaa.ref, 0, 0, "sixhost.local.", kTypeAAAA, kClassIN, OnRecord, &six), 0);
  ASSERT_TRUE(PumpUntil({a.ref, aaaa.ref}, [&] { return !four.Events().empty() && !six.Events().empty(); }));
  const RecordEvent v4 = four.Events().front();
  // The record data is the bare address in network order, four bytes here and sixteen for IPv6.
  EXPECT_EQ(v4.rdata, (Bytes{169, 254, 53, 2}));
  EXPECT_EQ(v4.type, kTypeA);
  EXPECT_EQ(v4.flags, kDNSServiceFlagsAdd);
  EXPECT_GT(v4.ttl, 0u);
  EXPECT_EQ(v4.name, "sixhost.local.");
  const RecordEvent v6 = six.Events().front();
  Bytes expected(16, 0);
  inet_pton(AF_INET6, "fd00::53:2", expected.data());
  EXPECT_EQ(v6.rdata, expected);
  EXPECT_EQ(v6.type, kTypeAAAA);
  EXPECT_EQ(v6.flags, kDNSServiceFlagsAdd);

  // The goodbye takes both addresses away: no add flag, TTL 0.
  ASSERT_TRUE(peer->Send("goodbye"));
  ASSERT_EQ(peer->ReadLine(), "gone");
  const auto gone = [](const RecordEvent& e) { return e.flags == 0 && e.ttl == 0; };
  // Earlier add events stay in the collectors, so the wait looks for any event that matches, not
  // for the first or last.
  ASSERT_TRUE(PumpUntil({a.ref, aaaa.ref}, [&] { return four.Any(gone) && six.Any(gone); }));
}

// Needs no far peer: the daemon's static services already make _qtest._tcp a known type. Each
// answer is a PTR record whose data is the type's name in wire form, hence WireName for the
// expected bytes.
TEST_F(AvahiDaemon, TheMetaQueryListsServiceTypesInWireForm) {
  Collector<RecordEvent> got;
  Operation op;
  ASSERT_EQ(AvahiServiceQueryRecord(&op.ref, 0, 0, "_services._dns-sd._udp.local", kTypePTR, kClassIN, OnRecord, &got),
            0);
  const Bytes wire = WireName("_qtest._tcp.local");
  // Other types may be listed as well, so one matching record is enough.
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return got.Any([&](const RecordEvent& e) { return e.rdata == wire; }); }));
}

// Operations asking the same share one daemon object; one joining late is
// handed what is known at once.
TEST_F(AvahiDaemon, ALateWatcherOfASharedBrowserHearsWhatIsKnown) {
  Collector<BrowseEvent> first, second;
  Operation one, two;
  // Reduces the events to a set of names; repeated reports do not matter in this test.
  const auto names = [](const Collector<BrowseEvent>& got) {
    std::set<std::string> seen;
    for (const BrowseEvent& e : got.Events()) seen.insert(e.name);
    return seen;
  };
  const std::set<std::string> statics = {"Static Printer", "Mr. Smith's Printer"};
  ASSERT_EQ(AvahiServiceBrowse(&one.ref, 0, 0, "_qtest._tcp", "local", OnBrowse, &first), 0);
  // The first watcher must know everything before the second joins. Otherwise the second could get
  // the names as fresh news, and the test would prove nothing about the handing over.
  ASSERT_TRUE(PumpUntil({one.ref}, [&] { return names(first) == statics; }));
  // The daemon reports nothing anew to the shared browser: the back-end does.
  ASSERT_EQ(AvahiServiceBrowse(&two.ref, 0, 0, "_qtest._tcp", "local", OnBrowse, &second), 0);
  // The first operation stays open meanwhile, which keeps the browser shared.
  ASSERT_TRUE(PumpUntil({two.ref}, [&] { return names(second) == statics; }));
}

// ---- registration ----

TEST_F(AvahiDaemon, ARegistrationIsSeenByZeroconfWithItsPortAndTxtAndGoesOnRelease) {
  // The lookup runs and has said "ready" before anything is registered, so it sees the service
  // arrive.
  auto lookup = FarPeer({SourceDir() + "/tests/avahibackend/zeroconf_lookup.py", "_qreg._tcp.local.", kFarAddress});
  ASSERT_EQ(lookup->ReadLine(), "ready");
  Collector<RegisterEvent> got;
  Operation op;
  // Two strings with their length bytes, 3 for "a=1" and 5 for "b=two".
  const Bytes txt = {3, 'a', '=', '1', 5, 'b', '=', 't', 'w', 'o'};
  // The port goes in network byte order. Domain and host are left empty, and the reply must name
  // the domain chosen, "local.".
  ASSERT_EQ(AvahiServiceRegister(&op.ref, 0, 0, "Quorvel Test", "_qreg._tcp", "", "", htons(4242),
                                 static_cast<std::uint16_t>(txt.size()), txt.data(), OnRegister, &got),
            0);
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty(); }));
  const RegisterEvent e = got.Events().front();
  EXPECT_EQ(e.error, kDNSServiceErr_NoError);
  EXPECT_EQ(e.name, "Quorvel Test");
  EXPECT_EQ(e.regtype, "_qreg._tcp.");
  EXPECT_EQ(e.domain, "local.");
  // The whole line is compared, so the order of keys and the spacing in the script's output count
  // too.
  EXPECT_EQ(
      lookup->ReadLine(),
      R"({"found": "Quorvel Test", "port": 4242, "txt": ["a=1", "b=two"], "server": "quorvel-avahi-test.local."})");
  // Released by hand, not at the end of the scope, because the removal has to happen while the
  // lookup is still there to report it.
  op.Release();
  EXPECT_EQ(lookup->ReadLine(), R"({"removed": "Quorvel Test"})");
}

struct ConflictCase {
  const char* what;
  const char* name;  // held by a far peer ("Clash") or by the daemon ("Static Printer")
  const char* type;
  // 0 lets the back-end choose another name; kDNSServiceFlagsNoAutoRename turns the clash into an
  // error.
  DNSServiceFlags flags;
  DNSServiceErrorType error;
  // The name in the reply: with " #2" added after a renaming, empty after a refusal.
  const char* got;
};

class AvahiConflict : public AvahiDaemon, public ::testing::WithParamInterface<ConflictCase> {};

// The call itself succeeds in all four cases. The clash comes to light later, so the outcome is
// read from the first reply.
TEST_P(AvahiConflict, ATakenNameIsRenamedUnlessRenamingIsRefused) {
  const ConflictCase& c = GetParam();
  // Started before the registration, so that "Clash" is already taken; the "Static Printer" cases
  // do not need it.
  auto peer = FarPublisher(PublisherSpec({ServiceSpec("_qclash._tcp.local.", "Clash", 7000)}));
  ASSERT_NE(peer, nullptr);
  Collector<RegisterEvent> got;
  Operation op;
  ASSERT_EQ(
      AvahiServiceRegister(&op.ref, c.flags, 0, c.name, c.type, "", "", htons(7001), 0, nullptr, OnRegister, &got), 0);
  ASSERT_TRUE(PumpUntil({op.ref}, [&] { return !got.Events().empty(); }));
  const RegisterEvent e = got.Events().front();
  EXPECT_EQ(e.error, c.error);
  EXPECT_EQ(e.name, c.got);
}

// Both holders of a name are tried with both flag settings. The type has to be the holder's own,
// since names clash only within one type.
INSTANTIATE_TEST_SUITE_P(Names, AvahiConflict,
                         ::testing::Values(ConflictCase{"another_hosts_renamed", "Clash", "_qclash._tcp", 0,
                                                        kDNSServiceErr_NoError, "Clash #2"},
                                           ConflictCase{"another_hosts_kept", "Clash", "_qclash._tcp",
                                                        kDNSServiceFlagsNoAutoRename, kDNSServiceErr_NameConflict, ""},
                                           ConflictCase{"the_daemons_renamed", "Static Printer", "_qtest._tcp", 0,
                                                        kDNSServiceErr_NoError, "Static Printer #2"},
                                           ConflictCase{"the_daemons_kept", "Static Printer", "_qtest._tcp",
                                                        kDNSServiceFlagsNoAutoRename, kDNSServiceErr_NameConflict, ""}),
                         [](const ::testing::TestParamInfo<ConflictCase>& info) {
                           return std::string(info.param.what);
                         });

// ---- refused arguments: no operation, and the bad-parameter code ----

void QUORVEL_DNSSD_API NoBrowseReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType, const char*,
                                     const char*, const char*, void*) {}

// The calls run while the array is being built, and the loop afterwards only compares their codes.
// They share one ref, which has to be null at the end. Refusing a new name needs a callback,
// because the conflict could be told in no other way.
TEST_F(AvahiDaemon, ArgumentsTheDaemonRefusesAreBadParameters) {
  DNSServiceRef ref = nullptr;
  // The length byte promises nine bytes, but only one follows within the size of 2 passed below.
  const Bytes overrun = {9, 'a'};
  const std::pair<const char*, DNSServiceErrorType> cases[] = {
      {"empty type", AvahiServiceBrowse(&ref, 0, 0, "", "", NoBrowseReply, nullptr)},
      {"not a type", AvahiServiceBrowse(&ref, 0, 0, "not a type", "", NoBrowseReply, nullptr)},
      {"no such interface", AvahiServiceBrowse(&ref, 0, 0xFFFFFFFFu, "_qtest._tcp", "", NoBrowseReply, nullptr)},
      {"empty name", AvahiServiceResolve(&ref, 0, 0, "", "_qtest._tcp", "", nullptr, nullptr)},
      {"empty record name", AvahiServiceQueryRecord(&ref, 0, 0, "", kTypeA, kClassIN, nullptr, nullptr)},
      {"no renaming without a reply", AvahiServiceRegister(&ref, kDNSServiceFlagsNoAutoRename, 0, "X", "_qtest._tcp",
                                                           "", "", 0, 0, nullptr, nullptr, nullptr)},
      {"TXT past its end",
       AvahiServiceRegister(&ref, 0, 0, "X", "_qtest._tcp", "", "", 0, 2, overrun.data(), nullptr, nullptr)},
      {"registered type invalid",
       AvahiServiceRegister(&ref, 0, 0, "X", "no type", "", "", 0, 0, nullptr, nullptr, nullptr)},
  };
  for (const auto& [what, code] : cases) EXPECT_EQ(code, kDNSServiceErr_BadParam) << what;
  EXPECT_EQ(ref, nullptr);
}

// ---- releases ----

struct SelfRelease {
  // Filled in by the browse call and cleared by the reply that releases the operation.
  DNSServiceRef ref = nullptr;
  int replies = 0;
};

void QUORVEL_DNSSD_API ReleaseInReply(DNSServiceRef sdRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                      const char*, const char*, const char*, void* ctx) {
  auto* self = static_cast<SelfRelease*>(ctx);
  ++self->replies;
  AvahiServiceRefDeallocate(sdRef);  // later replies of the batch must not run
  // The handle is dead after the release; the test reads this null as the sign that the reply ran.
  self->ref = nullptr;
}

// Checks releasing at two awkward moments: from inside the operation's own reply, and from the
// test's thread while the back-end's loop may be delivering to it.
TEST_F(AvahiDaemon, AReplyMayReleaseItsOwnOperationAndReleasesMeetTheLoopSafely) {
  auto peer = FarPublisher(
      PublisherSpec({ServiceSpec("_qtest._tcp.local.", "One", 1), ServiceSpec("_qtest._tcp.local.", "Two", 2)}));
  ASSERT_NE(peer, nullptr);
  SelfRelease self;
  ASSERT_EQ(AvahiServiceBrowse(&self.ref, 0, 0, "_qtest._tcp", "", ReleaseInReply, &self), 0);
  // Three instances are known, so three replies wait in one batch.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  pollfd p{AvahiServiceRefSockFD(self.ref), POLLIN, 0};
  // Waits up to 30 seconds for the operation's descriptor to become readable; the result 1 means
  // that it did, 0 would be a timeout.
  ASSERT_EQ(poll(&p, 1, 30000), 1);
  // One call would hand out the whole batch. The first reply releases the operation, so the count
  // must stay at 1 although more replies were waiting.
  AvahiServiceProcessResult(self.ref);
  EXPECT_EQ(self.replies, 1);
  EXPECT_EQ(self.ref, nullptr);

  // Operations that end while the loop thread hands them what is known, some
  // pumped on another thread first.
  for (int round = 0; round < 50; ++round) {
    // Lives for one round only, so the release at the end of the round must stop all replies into
    // it before it is destroyed.
    Collector<BrowseEvent> got;
    DNSServiceRef ref = nullptr;
    // Odd rounds browse the type with known instances, even rounds another type.
    ASSERT_EQ(AvahiServiceBrowse(&ref, 0, 0, round % 2 ? "_qtest._tcp" : "_qother._tcp", "", OnBrowse, &got), 0);
    // True in rounds 0, 3, 6 and so on to 48, which is 17 of the 50 and covers both types. The
    // join ends the other thread's use of ref before this thread releases it.
    if (round % 3 == 0) {
      std::thread([ref] { AvahiServiceProcessResult(ref); }).join();
    }
    AvahiServiceRefDeallocate(ref);
  }
}

}  // namespace
}  // namespace quorvel

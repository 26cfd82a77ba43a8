// The instance enumerator and its resolvers against the scripted back-end:
// visibility, posts, changes followed, limits and stopping in every phase.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browse/instance_enumerator.h"
#include "browse/worker_limits.h"
#include "browse/worker_thread.h"
#include "dnswire/dns_types.h"
#include "fake_backend.h"
#include "recording_target.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::OpKind;
using testing::RecordingTarget;

constexpr std::uint32_t kMsg = 0xC124;
const std::vector<std::uint8_t> kV4{192, 168, 1, 20};
const std::vector<std::uint8_t> kV4b{10, 0, 0, 7};
const std::vector<std::uint8_t> kV6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

struct Entry {
  std::string name, host, text;
  std::vector<std::string> addresses;
  std::vector<std::uint32_t> interfaces;  // of each address
  std::uint16_t port = 0;
};

class EnumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = &FakeBackEnd::Install();
    ResetLimitNotices();
  }
  void TearDown() override {
    enum_.reset();
    EXPECT_EQ(fake_->LiveOps(), 0);
    EXPECT_TRUE(LeftOutNow().empty()) << "what a limit left out is forgotten with the enumerator";
    fake_->Reset();
    ResetLimitNotices();
  }
  FakeOp* Start(bjAddressType type = bjIPBoth) {
    enum_ = std::make_unique<tBJEnum>(0, "", "_ipp._tcp", type, &target_, kMsg);
    return fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
  }
  FakeOp* Op(OpKind kind, const std::string& name, std::uint16_t rrtype = 0) {
    return fake_->WaitFor(
        [&](const FakeOp& op) { return op.kind == kind && op.name == name && (rrtype == 0 || op.rrtype == rrtype); });
  }
  std::vector<Entry> Read() {
    std::vector<Entry> shown;
    const int count = enum_->LockEntries();
    for (int i = 0; i < count; ++i) {
      Entry e;
      std::vector<HostAddress> addresses;
      e.name = enum_->GetEntry(i, e.host, addresses, e.port, e.text);
      for (const HostAddress& a : addresses) {
        e.addresses.push_back(a.text);
        e.interfaces.push_back(a.interface_index);
      }
      if (!e.name.empty()) shown.push_back(e);
    }
    enum_->UnlockEntries();
    return shown;
  }
  int Instances() {
    const int count = enum_->LockEntries();
    enum_->UnlockEntries();
    return count;
  }
  // Browses "Printer", resolves it and returns nothing until both address
  // queries (as the mode asks) have started.
  void Resolve(FakeOp* browse, const std::string& name = "Printer") {
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, name, "_ipp._tcp.", "local.");
    FakeOp* resolve = Op(OpKind::kResolve, name);
    ASSERT_NE(resolve, nullptr);
    fake_->ResolveReply(resolve, name + ".local.", 0x1F, 0x90, {4, 'a', '=', 'b', 'c'});
  }

  // Browses and resolves "Printer"; its AAAA and A queries (null when one
  // did not start).
  std::pair<FakeOp*, FakeOp*> AddressQueries() {
    FakeOp* browse = Start();
    if (browse == nullptr) return {nullptr, nullptr};
    Resolve(browse);
    return {Op(OpKind::kQuery, "Printer.local", 28), Op(OpKind::kQuery, "Printer.local", 1)};
  }

  FakeBackEnd* fake_ = nullptr;
  RecordingTarget target_;
  std::unique_ptr<tBJEnum> enum_;
};

TEST_F(EnumTest, InstanceIsListedOnlyOnceItHasAnAddressAndFindingPostsNothing) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->name, "_ipp._tcp");
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.", 5);
  FakeOp* resolve = Op(OpKind::kResolve, "Printer");
  ASSERT_NE(resolve, nullptr);
  EXPECT_EQ(resolve->type, "_ipp._tcp");
  EXPECT_EQ(resolve->domain, "local");
  EXPECT_EQ(resolve->iface, 0u) << "resolved on the interfaces the enumerator browses";
  EXPECT_EQ(Instances(), 1);
  EXPECT_TRUE(Read().empty());

  fake_->ResolveReply(resolve, "printer.local.", 0x1F, 0x90, {4, 'a', '=', 'b', 'c', 0, 9});
  FakeOp* a = Op(OpKind::kQuery, "printer.local", 1);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(fake_->Released(resolve)) << "the resolve stays open to follow changes";
  EXPECT_EQ(target_.Count(), 0);
  EXPECT_FALSE(enum_->Changed());

  fake_->RecordReply(a, 1, kV4);
  ASSERT_TRUE(target_.WaitCount(1));
  EXPECT_TRUE(enum_->Changed());
  const auto shown = Read();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].name, "Printer");
  EXPECT_EQ(shown[0].host, "printer.local");
  EXPECT_EQ(shown[0].port, 8080);
  EXPECT_EQ(shown[0].text, std::string("\x04"
                                       "a=bc"
                                       "\0"
                                       "\x09",
                                       7))
      << "the TXT record whole, as it came";
  EXPECT_EQ(shown[0].addresses, std::vector<std::string>{"192.168.1.20"});
  EXPECT_FALSE(enum_->Changed());
  EXPECT_FALSE(target_.NonZeroParams());
}

TEST_F(EnumTest, EachNewAddressPostsOnceAndAGoodbyeTakesItAway) {
  const auto [aaaa, a] = AddressQueries();
  ASSERT_NE(aaaa, nullptr);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, 1, kV4);
  fake_->RecordReply(a, 1, kV4);      // the same again: no post
  fake_->RecordReply(a, 1, kV4b, 0);  // a goodbye for an address never seen: nothing
  ASSERT_TRUE(target_.WaitCount(1));
  fake_->RecordReply(aaaa, 28, kV6);
  ASSERT_TRUE(target_.WaitCount(2));
  fake_->RecordReply(a, 1, {1, 2, 3});  // too short: ignored
  fake_->RecordReply(aaaa, 28, {0xfe, 0x80});
  fake_->RecordReply(a, 1, kV4b);
  ASSERT_TRUE(target_.WaitCount(3));
  fake_->RecordReply(a, 1, kV4b, 0);  // its goodbye removes it
  ASSERT_TRUE(target_.WaitCount(4));
  fake_->RecordReply(a, 1, {172, 16, 0, 1});
  ASSERT_TRUE(target_.WaitCount(5));
  const auto shown = Read();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].addresses, (std::vector<std::string>{"192.168.1.20", "FE80:0:0:0:0:0:0:1", "172.16.0.1"}));
  EXPECT_EQ(target_.Count(), 5);
}

// With its last address gone the instance is no longer shown; an address
// that comes back shows it again.
TEST_F(EnumTest, InstanceWithoutAddressesLeavesTheListAndComesBack) {
  const auto [aaaa, a] = AddressQueries();
  ASSERT_NE(aaaa, nullptr);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, 1, kV4);
  fake_->RecordReply(aaaa, 28, kV6);
  ASSERT_TRUE(target_.WaitCount(2));
  fake_->RecordReply(a, 1, kV4, 0);
  ASSERT_TRUE(target_.WaitCount(3));
  ASSERT_EQ(Read().size(), 1u);  // the IPv6 address still shows it
  fake_->RecordReply(aaaa, 28, kV6, 0);
  ASSERT_TRUE(target_.WaitCount(4));
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(Instances(), 1);  // still browsed: it may come back
  fake_->RecordReply(a, 1, kV4b);
  ASSERT_TRUE(target_.WaitCount(5));
  const auto shown = Read();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].addresses, std::vector<std::string>{"10.0.0.7"});
}

// A hostile host announcing address after address cannot grow an instance
// without end; the limit is said once.
TEST_F(EnumTest, AddressesPerInstanceAreBounded) {
  ResetLimitNotices();
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  Resolve(browse);
  FakeOp* a = Op(OpKind::kQuery, "Printer.local", 1);
  ASSERT_NE(a, nullptr);
  const int offered = static_cast<int>(kMaxAddressesPerInstance) + 10;
  for (int i = 0; i < offered; ++i) fake_->RecordReply(a, 1, {10, 0, 1, static_cast<std::uint8_t>(i)});
  // Replies run in order: once the goodbye after the flood is seen, the
  // flood has been taken in.
  fake_->RecordReply(a, 1, {10, 0, 1, 0}, 0);
  ASSERT_TRUE(target_.WaitCount(static_cast<int>(kMaxAddressesPerInstance) + 1));
  const auto shown = Read();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].addresses.size(), kMaxAddressesPerInstance - 1);
  EXPECT_EQ(shown[0].addresses.front(), "10.0.1.1");
  EXPECT_EQ(shown[0].addresses.back(), "10.0.1.31");
  EXPECT_EQ(TakeLimitNotices(), std::vector<WorkerLimit>{WorkerLimit::kAddressesPerInstance});
  EXPECT_TRUE(TakeLimitNotices().empty());
}

struct FamilyCase {
  const char* what;
  bjAddressType mode;
  std::vector<std::uint16_t> queries;  // in start order
  std::uint16_t first_record;          // delivered on the first query
  bool visible_after_first;
};

class EnumFamilyTest : public EnumTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(EnumFamilyTest, QueriesAndVisibilityFollowTheWantedFamilies) {
  const FamilyCase& c = GetParam();
  FakeOp* browse = Start(c.mode);
  ASSERT_NE(browse, nullptr);
  Resolve(browse);
  std::vector<FakeOp*> queries;
  for (std::uint16_t type : c.queries) {
    queries.push_back(Op(OpKind::kQuery, "Printer.local", type));
    ASSERT_NE(queries.back(), nullptr) << c.what;
  }
  std::vector<std::uint16_t> started;
  for (FakeOp* op : fake_->Ops()) {
    if (op->kind == OpKind::kQuery) started.push_back(op->rrtype);
  }
  EXPECT_EQ(started, c.queries) << c.what;

  // Deliver one record of the given type on the first query, then an A or
  // AAAA of the family the mode wants, so there is always a last post to wait for.
  fake_->RecordReply(queries[0], c.first_record, c.first_record == 1 ? kV4 : kV6);
  if (c.visible_after_first) {
    ASSERT_TRUE(target_.WaitCount(1)) << c.what;
    EXPECT_EQ(Read().size(), 1u) << c.what;
  } else {
    // Hidden: GetEntry hands out an empty name and list, and keeps the rest.
    ASSERT_TRUE(fake_->WaitUntil([&] {
      enum_->LockEntries();
      const bool changed = enum_->Changed();
      enum_->UnlockEntries();
      return changed;
    })) << c.what;
    enum_->LockEntries();
    std::string host = "keep";
    std::vector<HostAddress> addresses{{"stale", 0, {}}};
    std::uint16_t port = 7;
    std::string text = "keep";
    EXPECT_EQ(enum_->GetEntry(0, host, addresses, port, text), "") << c.what;
    EXPECT_TRUE(addresses.empty());
    EXPECT_EQ(host, "keep");
    EXPECT_EQ(port, 7);
    EXPECT_EQ(text, "keep");
    enum_->UnlockEntries();
    EXPECT_EQ(target_.Count(), 0) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EnumFamilyTest,
                         ::testing::Values(FamilyCase{"both: AAAA first, v6 shows", bjIPBoth, {28, 1}, 28, true},
                                           FamilyCase{"both: v4 shows", bjIPBoth, {28, 1}, 1, true},
                                           FamilyCase{"v4 only: A alone, v4 shows", bjIPV4, {1}, 1, true},
                                           FamilyCase{"v4 only: stray AAAA stays hidden", bjIPV4, {1}, 28, false},
                                           FamilyCase{"v6 only: AAAA alone, v6 shows", bjIPV6, {28}, 28, true},
                                           FamilyCase{"v6 only: stray A stays hidden", bjIPV6, {28}, 1, false}));

TEST_F(EnumTest, NamesMatchWithoutCaseTrailingDotsStrippedAndOneInstancePerName) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.", 1);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.", 2);  // other interface
  // Other case: the same name (RFC 6762 section 16); it keeps the first spelling.
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "PRINTER", "_IPP._tcp.", "local.", 3);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Scanner", "_ipp._tcp.", "local.", 1);
  ASSERT_NE(Op(OpKind::kResolve, "Scanner"), nullptr);
  EXPECT_EQ(Instances(), 2);
  int resolves = 0;
  for (FakeOp* op : fake_->Ops()) resolves += op->kind == OpKind::kResolve && op->name != "Scanner";
  EXPECT_EQ(resolves, 1) << "one resolver for the name, whichever interfaces and case report it";
  // A removal from one interface leaves it while the others still report
  // it; the last removal, in any case, takes it, and posts.
  fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.", 2);
  fake_->BrowseReply(browse, 0, "printer", "_ipp._tcp.", "local.", 3);
  EXPECT_FALSE(target_.WaitCount(1, std::chrono::milliseconds(200)));
  fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.", 1);
  ASSERT_TRUE(target_.WaitCount(1));
  EXPECT_TRUE(enum_->Changed());
  EXPECT_EQ(Instances(), 1);
}

TEST_F(EnumTest, RemovalOfUnknownNameChangesNothing) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, 0, "Ghost", "_ipp._tcp.", "local.");
  fake_->BrowseReply(browse, 0, "Printer", "_other._tcp.", "local.");  // the type must match too
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  ASSERT_NE(Op(OpKind::kResolve, "Printer"), nullptr);
  EXPECT_EQ(Instances(), 1);
  EXPECT_EQ(target_.Count(), 0);
  EXPECT_FALSE(enum_->Changed());
}

TEST_F(EnumTest, StopDuringResolvePhaseStartsNoAddressQuery) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  FakeOp* resolve = Op(OpKind::kResolve, "Printer");
  ASSERT_NE(resolve, nullptr);
  enum_.reset();  // the resolve never answered
  EXPECT_TRUE(fake_->Released(resolve));
  for (FakeOp* op : fake_->Ops()) EXPECT_NE(op->kind, OpKind::kQuery);
}

// The removal that waits behind the resolve reply on the same connection
// releases the address queries that reply started.
TEST_F(EnumTest, RemovalBehindTheResolveReplyLeavesNoQueryRunning) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  FakeOp* resolve = Op(OpKind::kResolve, "Printer");
  ASSERT_NE(resolve, nullptr);
  fake_->ResolveReply(resolve, "printer.local.", 0, 80, {});
  fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.");
  ASSERT_TRUE(target_.WaitCount(1));
  ASSERT_TRUE(fake_->WaitUntil([&] { return Instances() == 0 && fake_->LiveOps() == 1; }));
}

TEST_F(EnumTest, StopDuringAddressPhaseReleasesBothQueries) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  Resolve(browse);
  FakeOp* a = Op(OpKind::kQuery, "Printer.local", 1);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, 1, kV4);
  ASSERT_TRUE(target_.WaitCount(1));
  enum_.reset();
  EXPECT_EQ(fake_->LiveOps(), 0);
}

TEST_F(EnumTest, EmptyHostTargetStartsNoAddressQuery) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  FakeOp* resolve = Op(OpKind::kResolve, "Printer");
  ASSERT_NE(resolve, nullptr);
  fake_->ResolveReply(resolve, "", 0, 80, {});
  fake_->ResolveReply(resolve, ".", 0, 80, {});  // RFC 2782: no host at all
  // Replies run in order on the one connection: once a later browse reply
  // has started its resolve, both resolve replies have run.
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Later", "_ipp._tcp.", "local.");
  ASSERT_NE(Op(OpKind::kResolve, "Later"), nullptr);
  enum_.reset();
  for (FakeOp* op : fake_->Ops()) EXPECT_NE(op->kind, OpKind::kQuery);
}

// An A query the back-end refuses as a bad parameter is given up; the
// instance shows with what the AAAA query finds.
TEST_F(EnumTest, AnAddressQueryRefusedForGoodLeavesTheOtherFamily) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->OnStart([this](FakeOp& op) {
    if (op.kind == OpKind::kQuery && op.rrtype == dns::kTypeAAAA) fake_->fail_query = kDNSServiceErr_BadParam;
  });
  Resolve(browse);
  FakeOp* aaaa = Op(OpKind::kQuery, "Printer.local", dns::kTypeAAAA);
  ASSERT_NE(aaaa, nullptr);
  fake_->RecordReply(aaaa, dns::kTypeAAAA, kV6);
  ASSERT_TRUE(target_.WaitCount(1));
  EXPECT_EQ(Read().size(), 1u);
  fake_->fail_query = 0;
}

// Out of operations for an address query: it is asked again a second later.
TEST_F(EnumTest, AnAddressQueryTheBackEndRefusedIsAskedAgain) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->OnStart([this](FakeOp& op) {
    if (op.kind == OpKind::kQuery && op.rrtype == dns::kTypeAAAA) fake_->fail_query = kDNSServiceErr_Unknown;
  });
  Resolve(browse);
  ASSERT_TRUE(fake_->WaitUntil([] { return !LeftOutNow().empty(); }));
  fake_->OnStart(nullptr);
  fake_->fail_query = 0;
  FakeOp* a = Op(OpKind::kQuery, "Printer.local", dns::kTypeA);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, dns::kTypeA, kV4);
  ASSERT_TRUE(target_.WaitCount(1));
  EXPECT_EQ(Read().size(), 1u);
  EXPECT_TRUE(LeftOutNow().empty());
}

// A back-end out of operations (the system library's bus connections) is
// asked again; the instance resolves once it has room.
TEST_F(EnumTest, ResolveTheBackEndRefusedIsAskedAgain) {
  ResetLimitNotices();
  fake_->fail_resolve = kDNSServiceErr_Unknown;
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  ASSERT_TRUE(fake_->WaitUntil([] { return !LeftOutNow().empty(); })) << "the waiting resolve is counted";
  EXPECT_TRUE(TakeLimitNotices().empty()) << "a refusal is the service's failure, said as such, not a limit";
  fake_->fail_resolve = 0;
  EXPECT_NE(Op(OpKind::kResolve, "Printer"), nullptr);
}

// Resolves whose answer never comes (a host flooding pointers to nothing)
// hold nothing another instance needs: a service published after them, of
// another type, is resolved at once.
TEST_F(EnumTest, ResolvesThatNeverAnswerHoldNothingALaterInstanceNeeds) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  constexpr int kFlood = 300;
  for (int i = 0; i < kFlood; ++i) {
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Flood" + std::to_string(i), "_ipp._tcp.", "local.");
  }
  ASSERT_TRUE(fake_->WaitUntil([&] { return fake_->LiveOps() == 1 + kFlood; }));
  RecordingTarget late_target;
  auto late_enum = std::make_unique<tBJEnum>(0, "", "_http._tcp", bjIPBoth, &late_target, kMsg);
  FakeOp* late_browse = Op(OpKind::kBrowse, "_http._tcp");
  ASSERT_NE(late_browse, nullptr);
  fake_->BrowseReply(late_browse, kDNSServiceFlagsAdd, "Late", "_http._tcp.", "local.");
  FakeOp* late = Op(OpKind::kResolve, "Late");
  ASSERT_NE(late, nullptr);
  fake_->ResolveReply(late, "late.local.", 0, 80, {0});
  FakeOp* a = Op(OpKind::kQuery, "late.local", dns::kTypeA);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, dns::kTypeA, kV4);
  EXPECT_TRUE(late_target.WaitCount(1)) << "Late is listed";
  late_enum.reset();
}

// The system refuses the browse loop's thread: the enumerator stays empty,
// says which limit stopped it, and ends like any other.
TEST_F(EnumTest, EnumeratorWhoseLoopWasRefusedStaysEmptyAndStops) {
  FailNextThreadStartsForTests(1);
  enum_ = std::make_unique<tBJEnum>(0, "", "_ipp._tcp", bjIPBoth, &target_, kMsg);
  EXPECT_EQ(Instances(), 0);
  enum_.reset();
  EXPECT_TRUE(fake_->Ops().empty());
  EXPECT_EQ(TakeLimitNotices(), std::vector<WorkerLimit>{WorkerLimit::kThreads});
}

// An instance name is one label: a final dot or a label all of dots and
// backslashes is its own, kept whole and resolved as given.
TEST_F(EnumTest, InstanceNamesKeepTheirDots) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  for (const std::string name : {"Ends.", ".\\.\\."}) {
    Resolve(browse, name);
    FakeOp* a = Op(OpKind::kQuery, name + ".local", 1);
    ASSERT_NE(a, nullptr);
    fake_->RecordReply(a, 1, kV4);
  }
  ASSERT_TRUE(target_.WaitCount(2));
  std::vector<std::string> names;
  for (const Entry& e : Read()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ends.", ".\\.\\."}));
}

TEST_F(EnumTest, BrowseThatCannotStartLeavesTheEnumeratorEmpty) {
  fake_->fail_browse = kDNSServiceErr_Unknown;
  enum_ = std::make_unique<tBJEnum>(0, "", "_ipp._tcp", bjIPBoth, &target_, kMsg);
  ASSERT_TRUE(fake_->WaitUntil([] { return !LeftOutNow().empty(); }));
  enum_.reset();
  for (FakeOp* op : fake_->Ops()) EXPECT_EQ(op->kind, OpKind::kConnection);
  EXPECT_EQ(target_.Count(), 0);
}

TEST_F(EnumTest, CallbackConstructorReportsAddsAndRemovalsWithoutPosting) {
  std::mutex m;
  std::vector<std::string> added, removed;
  std::vector<std::string> last_addresses;
  enum_ = std::make_unique<tBJEnum>(
      0, "", "_ipp._tcp", bjIPBoth,
      [&](tBJEnum*, const std::string& name, const std::string& host, const std::vector<HostAddress>& addr,
          std::uint16_t port) {
        std::lock_guard<std::mutex> g(m);
        added.push_back(name + "@" + host + ":" + std::to_string(port));
        last_addresses.clear();
        for (const HostAddress& a : addr) last_addresses.push_back(a.text);
      },
      [&](tBJEnum*, const std::string& name) {
        std::lock_guard<std::mutex> g(m);
        removed.push_back(name);
      });
  FakeOp* browse = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
  ASSERT_NE(browse, nullptr);
  Resolve(browse);
  FakeOp* a = Op(OpKind::kQuery, "Printer.local", 1);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, 1, kV4);
  ASSERT_TRUE(fake_->WaitUntil([&] {
    std::lock_guard<std::mutex> g(m);
    return !added.empty();
  }));
  fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.");
  ASSERT_TRUE(fake_->WaitUntil([&] {
    std::lock_guard<std::mutex> g(m);
    return !removed.empty();
  }));
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(added, std::vector<std::string>{"Printer@Printer.local:8080"});
  EXPECT_EQ(last_addresses, std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(removed, std::vector<std::string>{"Printer"});
  EXPECT_EQ(target_.Count(), 0);
}

// An instance that two interfaces report is one instance, resolved on every
// interface, with the addresses heard on each; it leaves when the last
// interface says it went.
TEST_F(EnumTest, InstanceHeardOnTwoInterfacesIsOneWithTheAddressesOfBoth) {
  constexpr std::uint32_t kEth = 2, kLab = 3;
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.", kEth);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.", kLab);
  FakeOp* resolve = Op(OpKind::kResolve, "Printer");
  ASSERT_NE(resolve, nullptr);
  EXPECT_EQ(resolve->iface, 0u) << "resolved on every interface, not only the first that reported it";
  fake_->ResolveReply(resolve, "Printer.local.", 0x1F, 0x90, {});
  FakeOp* a = Op(OpKind::kQuery, "Printer.local", 1);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, 1, {10, 0, 0, 1}, 120, std::nullopt, kEth);
  fake_->RecordReply(a, 1, {10, 9, 0, 1}, 120, std::nullopt, kLab);
  ASSERT_TRUE(target_.WaitCount(2));
  ASSERT_EQ(Instances(), 1);
  std::vector<Entry> shown = Read();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].addresses, (std::vector<std::string>{"10.0.0.1", "10.9.0.1"}));
  EXPECT_EQ(shown[0].interfaces, (std::vector<std::uint32_t>{kEth, kLab}));

  // The lab link goes: its address and its report of the instance leave.
  fake_->RecordReply(a, 1, {10, 9, 0, 1}, 0, std::nullopt, kLab);
  fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.", kLab);
  ASSERT_TRUE(target_.WaitCount(3));
  ASSERT_TRUE(fake_->WaitUntil([&] {
    const std::vector<Entry> now = Read();
    return now.size() == 1 && now[0].addresses == std::vector<std::string>{"10.0.0.1"};
  }));
  EXPECT_EQ(Instances(), 1) << "still reported on the other interface";

  fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.", kEth);
  ASSERT_TRUE(fake_->WaitUntil([&] { return Instances() == 0; }));
}

// One address heard over two links is one address with both interfaces; it
// stays while one of them still hears it, and the limit counts it once.
TEST_F(EnumTest, AnAddressHeardOnTwoInterfacesIsOneAddressWithBoth) {
  constexpr std::uint32_t kEth = 2, kLab = 3;
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  Resolve(browse);
  FakeOp* a = Op(OpKind::kQuery, "Printer.local", dns::kTypeA);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, dns::kTypeA, kV4, 120, std::nullopt, kEth);
  fake_->RecordReply(a, dns::kTypeA, kV4, 120, std::nullopt, kLab);
  ASSERT_TRUE(target_.WaitCount(2));
  const auto addresses = [this] {
    enum_->LockEntries();
    std::string host, text;
    std::vector<HostAddress> got;
    std::uint16_t port = 0;
    enum_->GetEntry(0, host, got, port, text);
    enum_->UnlockEntries();
    return got;
  };
  ASSERT_EQ(addresses(), (std::vector<HostAddress>{{"192.168.1.20", kEth, {kEth, kLab}}}));
  fake_->RecordReply(a, dns::kTypeA, kV4, 0, std::nullopt, kEth);
  ASSERT_TRUE(target_.WaitCount(3));
  EXPECT_EQ(addresses(), (std::vector<HostAddress>{{"192.168.1.20", kLab, {kLab}}}));
  for (int i = 1; i < static_cast<int>(kMaxAddressesPerInstance); ++i) {
    for (const std::uint32_t link : {kEth, kLab}) {
      fake_->RecordReply(a, dns::kTypeA, {10, 0, 2, static_cast<std::uint8_t>(i)}, 120, std::nullopt, link);
    }
  }
  ASSERT_TRUE(fake_->WaitUntil([&] { return addresses().size() == kMaxAddressesPerInstance; }));
  EXPECT_TRUE(LeftOutNow().empty()) << "a second link's sighting is no second address";
}

// While an instance is listed its resolve stays open: a new TXT record, a new
// port and a new host each reach the list as a change of that instance.
TEST_F(EnumTest, NewTxtPortAndHostOfAListedInstanceAreFollowed) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  FakeOp* resolve = Op(OpKind::kResolve, "Printer");
  ASSERT_NE(resolve, nullptr);
  fake_->ResolveReply(resolve, "printer.local.", 0x02, 0x77,
                      {11, 's', 't', 'a', 't', 'e', '=', 'i', 'd', 'l', 'e', '.'});
  FakeOp* a = Op(OpKind::kQuery, "printer.local", dns::kTypeA);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, dns::kTypeA, kV4);
  ASSERT_TRUE(target_.WaitCount(1));

  fake_->ResolveReply(resolve, "printer.local.", 0x02, 0x77,
                      {14, 's', 't', 'a', 't', 'e', '=', 'p', 'r', 'i', 'n', 't', 'i', 'n', 'g'});
  ASSERT_TRUE(target_.WaitCount(2));
  ASSERT_EQ(Read().size(), 1u);
  EXPECT_EQ(Read()[0].text, std::string("\x0e"
                                        "state=printing"));

  fake_->ResolveReply(resolve, "printer.local.", 0x1F, 0x90, {0});
  ASSERT_TRUE(target_.WaitCount(3));
  EXPECT_EQ(Read()[0].port, 8080);

  // A new host: its own addresses, the old host's queries released.
  fake_->ResolveReply(resolve, "spooler.local.", 0x1F, 0x90, {0});
  FakeOp* spooler = Op(OpKind::kQuery, "spooler.local", dns::kTypeA);
  ASSERT_NE(spooler, nullptr);
  EXPECT_TRUE(fake_->WaitUntil([&] { return fake_->Released(a); }));
  EXPECT_TRUE(Read().empty()) << "no address of the new host yet";
  fake_->RecordReply(spooler, dns::kTypeA, kV4b);
  ASSERT_TRUE(fake_->WaitUntil([&] { return Read().size() == 1; }));
  EXPECT_EQ(Read()[0].host, "spooler.local");
  EXPECT_EQ(Read()[0].addresses, std::vector<std::string>{"10.0.0.7"});
  // The same values again change nothing and post nothing.
  const int posts = target_.Count();
  fake_->ResolveReply(resolve, "spooler.local.", 0x1F, 0x90, {0});
  EXPECT_FALSE(target_.WaitCount(posts + 1, std::chrono::milliseconds(200)));
}

// An SRV record that goes away (expired, or said goodbye) takes the instance
// out of the list while its PTR still names it; the record back brings it back.
TEST_F(EnumTest, AnInstanceWhoseSrvRecordWentLeavesTheListUntilItComesBack) {
  constexpr std::uint32_t kEth = 2, kLab = 3;
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.", kEth);
  FakeOp* resolve = Op(OpKind::kResolve, "Printer");
  ASSERT_NE(resolve, nullptr);
  fake_->ResolveReply(resolve, "printer.local.", 0, 80, {0}, kEth);
  fake_->ResolveReply(resolve, "printer.local.", 0, 81, {0}, kLab);
  FakeOp* a = Op(OpKind::kQuery, "printer.local", dns::kTypeA);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, dns::kTypeA, kV4);
  ASSERT_TRUE(fake_->WaitUntil([&] { return Read().size() == 1; }));
  EXPECT_EQ(Read()[0].port, 81) << "the latest answer wins where interfaces differ";

  // Gone on one interface: what the other says stays.
  fake_->ResolveReply(resolve, "", 0, 0, {}, kLab, kDNSServiceErr_NoSuchRecord);
  ASSERT_TRUE(fake_->WaitUntil([&] { return Read().size() == 1 && Read()[0].port == 80; }));
  // Gone on every interface: out of the list, its queries released.
  const int posts = target_.Count();
  fake_->ResolveReply(resolve, "", 0, 0, {}, kEth, kDNSServiceErr_NoSuchRecord);
  ASSERT_TRUE(target_.WaitCount(posts + 1));
  EXPECT_TRUE(Read().empty());
  EXPECT_TRUE(fake_->WaitUntil([&] { return fake_->Released(a); }));
  EXPECT_EQ(Instances(), 1);
  // Another error is no answer and changes nothing.
  fake_->ResolveReply(resolve, "other.local.", 0, 9, {}, kEth, kDNSServiceErr_Unknown);
  fake_->ResolveReply(resolve, "printer.local.", 0, 80, {0}, kEth);
  FakeOp* again = fake_->WaitFor(
      [&](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == dns::kTypeA && &op != a; });
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->name, "printer.local");
  fake_->RecordReply(again, dns::kTypeA, kV4);
  ASSERT_TRUE(fake_->WaitUntil([&] { return Read().size() == 1; }));
}

// A flood of names past the limit is not listed, and how many were left out
// is known while they are there.
TEST_F(EnumTest, InstancesPastTheLimitAreCountedAsLeftOut) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  const int offered = static_cast<int>(kMaxInstancesPerType) + 5;
  for (int i = 0; i < offered; ++i) {
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "I" + std::to_string(i), "_ipp._tcp.", "local.");
  }
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "i" + std::to_string(offered - 1), "_ipp._tcp.", "local.");
  const auto left_out = [] {
    const auto now = LeftOutNow();
    return now.size() == 1 && now[0].limit == WorkerLimit::kInstancesPerType ? now[0].count : 0;
  };
  ASSERT_TRUE(fake_->WaitUntil([&] { return left_out() == 5; })) << "a name in other case counts once";
  EXPECT_EQ(Instances(), static_cast<int>(kMaxInstancesPerType));
  EXPECT_EQ(TakeLimitNotices(), std::vector<WorkerLimit>{WorkerLimit::kInstancesPerType});
  fake_->BrowseReply(browse, 0, "I" + std::to_string(offered - 1), "_ipp._tcp.", "local.");
  ASSERT_TRUE(fake_->WaitUntil([&] { return left_out() == 4; }));
  EXPECT_NE(DescribeLeftOut(LeftOutNow()[0]).find("4 instances not listed"), std::string::npos);
}

}  // namespace
}  // namespace quorvel

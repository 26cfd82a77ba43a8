// The instance enumerator and its resolvers against the scripted back-end:
// visibility, posts, the lock rules and stopping in every phase.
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

#include "browse/bjenum.h"
#include "browse/resolver_turns.h"
#include "browse/worker_limits.h"
#include "browse/worker_thread.h"
#include "fake_backend.h"
#include "platform/file_limit.h"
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

// Standard error sent into a pipe while it lives, read until a text shows.
class StderrWatch {
 public:
  StderrWatch() {
    EXPECT_EQ(::pipe(pipe_), 0);
    saved_ = ::dup(2);
    ::dup2(pipe_[1], 2);
  }
  ~StderrWatch() {
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  bool WaitFor(const std::string& text) {
    std::string seen;
    while (seen.find(text) == std::string::npos) {
      pollfd p{pipe_[0], POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return false;
      char buffer[256];
      const auto n = ::read(pipe_[0], buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

class EnumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = &FakeBackEnd::Install();
    free_turns_ = ResolverTurns::Process().FreeTurns();
  }
  void TearDown() override {
    enum_.reset();
    EXPECT_EQ(fake_->LiveOps(), 0);
    EXPECT_EQ(ResolverTurns::Process().FreeTurns(), free_turns_) << "every resolve's turn came back";
    fake_->Reset();
  }
  FakeOp* Start(bjAddressType type = bjIPBoth) {
    enum_ = std::make_unique<tBJEnum>(0, "", "_ipp._tcp", type, &target_, kMsg);
    return fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
  }
  FakeOp* Op(OpKind kind, const std::string& name, std::uint16_t rrtype = 0) {
    return fake_->WaitFor([&](const FakeOp& op) {
      return op.kind == kind && op.name == name && (rrtype == 0 || op.rrtype == rrtype);
    });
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
  std::size_t free_turns_ = 0;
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
  EXPECT_TRUE(fake_->Released(resolve));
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
  EXPECT_EQ(shown[0].text, std::string("\x04" "a=bc" "\0" "\x09", 7)) << "the TXT record whole, as it came";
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
    std::vector<HostAddress> addresses{{"stale", 0}};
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

INSTANTIATE_TEST_SUITE_P(
    Table, EnumFamilyTest,
    ::testing::Values(FamilyCase{"both: AAAA first, v6 shows", bjIPBoth, {28, 1}, 28, true},
                      FamilyCase{"both: v4 shows", bjIPBoth, {28, 1}, 1, true},
                      FamilyCase{"v4 only: A alone, v4 shows", bjIPV4, {1}, 1, true},
                      FamilyCase{"v4 only: stray AAAA stays hidden", bjIPV4, {1}, 28, false},
                      FamilyCase{"v6 only: AAAA alone, v6 shows", bjIPV6, {28}, 28, true},
                      FamilyCase{"v6 only: stray A stays hidden", bjIPV6, {28}, 1, false}));

TEST_F(EnumTest, NamesAreExactTrailingDotsStrippedAndOneInstancePerName) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.", 1);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.", 2);  // other interface
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "printer", "_ipp._tcp.", "local.", 1);  // other case
  ASSERT_NE(Op(OpKind::kResolve, "Printer"), nullptr);
  ASSERT_NE(Op(OpKind::kResolve, "printer"), nullptr);
  EXPECT_EQ(Instances(), 2);
  int resolves = 0;
  for (FakeOp* op : fake_->Ops()) resolves += op->kind == OpKind::kResolve && op->name == "Printer";
  EXPECT_EQ(resolves, 1) << "one resolver for the name, whichever interfaces report it";
  // A removal from one interface leaves it while the other still reports it;
  // the last removal takes it, and posts.
  fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.", 2);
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

// A resolver waits for the enumerator's lock with an address while a removal
// reply for its instance waits too; destroying the instance inside the lock
// would deadlock whenever the removal gets the lock first.
TEST_F(EnumTest, RemovedInstanceIsDestroyedOutsideTheLock) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  Resolve(browse);
  FakeOp* a = Op(OpKind::kQuery, "Printer.local", 1);
  ASSERT_NE(a, nullptr);
  std::atomic<bool> address_waiting{false};
  std::atomic<bool> removal_waiting{false};
  enum_->LockEntries();  // the window is reading
  fake_->Queue(a, [&](FakeOp& op) {
    address_waiting = true;
    const std::uint8_t bytes[4] = {10, 1, 2, 3};
    op.query_reply(nullptr, kDNSServiceFlagsAdd, 0, 0, "Printer.local.", 1, 1, 4, bytes, 120, op.context);
  });
  ASSERT_TRUE(fake_->WaitUntil([&] { return address_waiting.load(); }));
  fake_->Queue(browse, [&](FakeOp& op) {
    removal_waiting = true;
    op.browse_reply(nullptr, 0, 0, 0, "Printer", "_ipp._tcp.", "local.", op.context);
  });
  ASSERT_TRUE(fake_->WaitUntil([&] { return removal_waiting.load(); }));
  enum_->UnlockEntries();
  ASSERT_TRUE(fake_->WaitUntil([&] { return fake_->Released(a); }));
  EXPECT_EQ(Instances(), 0);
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

TEST_F(EnumTest, StopJustAfterTheResolveReplyStartsNoAddressQuery) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  FakeOp* resolve = Op(OpKind::kResolve, "Printer");
  ASSERT_NE(resolve, nullptr);
  fake_->Queue(resolve, [this, browse](FakeOp& op) {
    const std::uint8_t port[2] = {0, 80};
    std::uint16_t p;
    std::memcpy(&p, port, 2);
    op.resolve_reply(nullptr, 0, 0, 0, "x", "printer.local.", p, 0, nullptr, op.context);
    // The owner drops the instance before the thread looks at the stop mark.
    fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.");
    fake_->WaitUntil([&] { return Instances() == 0; });
  });
  ASSERT_TRUE(target_.WaitCount(1));
  ASSERT_TRUE(fake_->WaitUntil([&] { return fake_->Released(resolve); }));
  EXPECT_EQ(Instances(), 0);
  for (FakeOp* op : fake_->Ops()) EXPECT_NE(op->kind, OpKind::kQuery);
}

TEST_F(EnumTest, StopBetweenQueryStartAndAddressPumpIsNotLost) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->OnStart([this, browse](FakeOp& op) {
    if (op.kind != OpKind::kQuery || op.rrtype != 28) return;
    // On the resolver's thread, after it re-armed its flag for the queries.
    fake_->BrowseReply(browse, 0, "Printer", "_ipp._tcp.", "local.");
    fake_->WaitUntil([&] { return Instances() == 0; });
  });
  Resolve(browse);
  ASSERT_TRUE(target_.WaitCount(1));
  // With no time limit a lost stop would keep the address pump running for ever.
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
  StderrWatch said;
  fake_->ResolveReply(resolve, "", 0, 80, {});
  // The resolver says so after it released the resolve; a stop before that
  // would rightly keep it quiet.
  EXPECT_TRUE(said.WaitFor("could not resolve: Printer"));
  enum_.reset();
  for (FakeOp* op : fake_->Ops()) EXPECT_NE(op->kind, OpKind::kQuery);
}

TEST_F(EnumTest, RefusedAStartReleasesTheAaaaQuery) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->OnStart([this](FakeOp& op) {
    if (op.kind == OpKind::kQuery && op.rrtype == 28) fake_->fail_query = kDNSServiceErr_BadParam;
  });
  Resolve(browse);
  FakeOp* aaaa = Op(OpKind::kQuery, "Printer.local", 28);
  ASSERT_NE(aaaa, nullptr);
  ASSERT_TRUE(fake_->WaitUntil([&] { return fake_->Released(aaaa); }));
  EXPECT_TRUE(Read().empty());
}

// Out of operations between the two address queries: the first is given
// back while the resolver waits, then both are asked again.
TEST_F(EnumTest, RefusedAStartGivesTheAaaaQueryBackAndAsksForBothAgain) {
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->OnStart([this](FakeOp& op) {
    if (op.kind == OpKind::kQuery && op.rrtype == 28) fake_->fail_query = kDNSServiceErr_Unknown;
  });
  fake_->OnRelease([this](FakeOp& op) {
    if (op.kind == OpKind::kQuery && op.rrtype == 28) {
      fake_->OnStart(nullptr);
      fake_->fail_query = 0;
    }
  });
  Resolve(browse);
  FakeOp* a = Op(OpKind::kQuery, "Printer.local", 1);
  ASSERT_NE(a, nullptr);
  int aaaa_queries = 0;
  for (FakeOp* op : fake_->Ops()) aaaa_queries += op->kind == OpKind::kQuery && op->rrtype == 28;
  EXPECT_EQ(aaaa_queries, 2);
  fake_->RecordReply(a, 1, kV4);
  ASSERT_TRUE(target_.WaitCount(1));
  EXPECT_EQ(Read().size(), 1u);
}

// A back-end out of operations (the system library's bus connections) is
// asked again; the instance resolves once it has room.
TEST_F(EnumTest, ResolveTheBackEndRefusedIsAskedAgain) {
  ResetLimitNotices();
  fake_->fail_resolve = kDNSServiceErr_Unknown;
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  ASSERT_TRUE(fake_->WaitUntil([] { return !TakeLimitNotices().empty(); }));
  fake_->fail_resolve = 0;
  EXPECT_NE(Op(OpKind::kResolve, "Printer"), nullptr);
}

// At the thread limit an instance waits unresolved and is started later by
// its enumerator; nothing ends the program.
TEST_F(EnumTest, InstanceRefusedAThreadIsStartedLater) {
  ResetLimitNotices();
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  FailNextThreadStartsForTests(1);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "Printer", "_ipp._tcp.", "local.");
  EXPECT_NE(Op(OpKind::kResolve, "Printer"), nullptr);
  EXPECT_EQ(TakeLimitNotices(), std::vector<WorkerLimit>{WorkerLimit::kThreads});
}

// Resolves whose answer never comes hold every turn; a few seconds
// unanswered, they give them up while another instance waits, and that one
// (of another type: the line is the process's) resolves and is listed. The
// instance that gave its turn up asks again once a turn is free and its
// back-off is over.
TEST_F(EnumTest, UnansweredResolvesGiveTheirTurnsToALaterInstanceAndAskAgain) {
  struct TwoTurns {
    TwoTurns() { ResolverTurns::Process().SetTurnsForTests(2); }
    ~TwoTurns() { ResolverTurns::Process().SetTurnsForTests(ResolveTurnsFor(platform::OpenFileLimit())); }
  } two_turns;
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  std::vector<FakeOp*> flood;
  for (const char* name : {"Flood0", "Flood1"}) {
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, name, "_ipp._tcp.", "local.");
    flood.push_back(Op(OpKind::kResolve, name));
    ASSERT_NE(flood.back(), nullptr);
  }
  RecordingTarget late_target;
  auto late_enum = std::make_unique<tBJEnum>(0, "", "_http._tcp", bjIPBoth, &late_target, kMsg);
  FakeOp* late_browse = Op(OpKind::kBrowse, "_http._tcp");
  ASSERT_NE(late_browse, nullptr);
  fake_->BrowseReply(late_browse, kDNSServiceFlagsAdd, "Late", "_http._tcp.", "local.");
  FakeOp* late = Op(OpKind::kResolve, "Late");
  ASSERT_NE(late, nullptr) << "a turn was given up";
  FakeOp* const yielded = fake_->Released(flood[0]) ? flood[0] : flood[1];
  EXPECT_TRUE(fake_->Released(yielded));
  fake_->ResolveReply(late, "late.local.", 0, 80, {0});
  FakeOp* a = Op(OpKind::kQuery, "late.local", 1);
  ASSERT_NE(a, nullptr);
  fake_->RecordReply(a, 1, kV4);
  EXPECT_TRUE(late_target.WaitCount(1)) << "Late is listed";
  EXPECT_NE(fake_->WaitFor([&](const FakeOp& op) {
              return op.kind == OpKind::kResolve && op.name == yielded->name && &op != yielded;
            }),
            nullptr)
      << yielded->name << " asks again";
  late_enum.reset();
}

TEST_F(EnumTest, EnumeratorRefusedItsThreadStaysEmptyAndStops) {
  FailNextThreadStartsForTests(1);
  enum_ = std::make_unique<tBJEnum>(0, "", "_ipp._tcp", bjIPBoth, &target_, kMsg);
  EXPECT_EQ(Instances(), 0);
  enum_.reset();
  EXPECT_TRUE(fake_->Ops().empty());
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
  enum_.reset();
  EXPECT_TRUE(fake_->Ops().empty());
  EXPECT_EQ(target_.Count(), 0);
}

// Destroying an enumerator asks every resolver to stop before it waits for
// the first: when the first resolver releases its operation, all the others
// must already have been told to stop.
TEST_F(EnumTest, DestroyAsksEveryResolverToStopBeforeWaitingForAny) {
  constexpr int kInstances = 6;
  FakeOp* browse = Start();
  ASSERT_NE(browse, nullptr);
  for (int i = 0; i < kInstances; ++i) {
    fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "I" + std::to_string(i), "_ipp._tcp.", "local.");
  }
  std::vector<FakeOp*> resolves;
  for (int i = 0; i < kInstances; ++i) {
    resolves.push_back(Op(OpKind::kResolve, "I" + std::to_string(i)));
    ASSERT_NE(resolves.back(), nullptr);
  }
  // Every thread has linked its flag before its resolve started.
  std::atomic<bool> others_stopped{false};
  FakeOp* first = resolves[0];
  fake_->OnRelease([&](FakeOp& op) {
    if (&op != first) return;
    others_stopped = fake_->WaitUntil(
        [&] {
          for (FakeOp* r : resolves) {
            if (static_cast<tHostRecord*>(r->context)->Running->load()) return false;
          }
          return true;
        },
        std::chrono::seconds(3));
  });
  enum_.reset();
  EXPECT_TRUE(others_stopped.load());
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

}  // namespace
}  // namespace quorvel

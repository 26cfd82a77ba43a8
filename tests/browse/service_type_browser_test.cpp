// The service-type browser against the scripted back-end: list rules, the
// changed flag and the posted message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browse/service_type_browser.h"
#include "browse/operation_failure.h"
#include "browse/worker_limits.h"
#include "fake_backend.h"
#include "recording_target.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::OpKind;
using testing::RecordingTarget;
using testing::WireName;

constexpr std::uint32_t kMsg = 0xC123;
constexpr const char* kMeta = "_services._dns-sd._udp.local";

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_ = &FakeBackEnd::Install(); }
  void TearDown() override {
    browse_.reset();
    EXPECT_EQ(fake_->LiveOps(), 0);
    fake_->Reset();
  }
  FakeOp* Start() {
    browse_ = std::make_unique<tBJBrowse>(0, "", kMeta, &target_, kMsg);
    return fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kQuery; });
  }
  // Delivers one PTR answer and waits for its post.
  void Answer(FakeOp* op, const std::vector<std::uint8_t>& rdata, std::uint32_t ttl) {
    const int before = target_.Count();
    fake_->RecordReply(op, 12, rdata, ttl);
    ASSERT_TRUE(target_.WaitCount(before + 1));
  }
  std::vector<std::string> Read() {
    const int count = browse_->LockEntries();
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) entries.push_back(browse_->GetEntry(i));
    EXPECT_EQ(browse_->GetEntry(count), "");  // past the end: empty text
    browse_->UnlockEntries();
    return entries;
  }

  FakeBackEnd* fake_ = nullptr;
  RecordingTarget target_;
  std::unique_ptr<tBJBrowse> browse_;
};

TEST_F(BrowseTest, QueriesPtrOfTheMetaNameOnTheGivenInterface) {
  browse_ = std::make_unique<tBJBrowse>(3, "local", kMeta, &target_, kMsg);
  FakeOp* op = fake_->WaitFor([](const FakeOp& o) { return o.kind == OpKind::kQuery; });
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->name, kMeta);
  EXPECT_EQ(op->rrtype, 12);
  EXPECT_EQ(op->iface, 3u);
}

TEST_F(BrowseTest, EveryAnswerSetsChangedAndPostsAndReadingClearsIt) {
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  EXPECT_FALSE(browse_->Changed());
  Answer(op, WireName("_ipp._tcp.local"), 120);
  EXPECT_TRUE(browse_->Changed());
  EXPECT_EQ(Read(), std::vector<std::string>{"_ipp._tcp."});
  EXPECT_FALSE(browse_->Changed());
  // A repeated answer changes nothing in the list but still posts.
  Answer(op, WireName("_ipp._tcp.local"), 120);
  EXPECT_TRUE(browse_->Changed());
  EXPECT_EQ(target_.Count(), 2);
  EXPECT_FALSE(target_.NonZeroParams());
}

TEST_F(BrowseTest, TypesMatchIgnoringCaseAndDomainFirstArrivalKept) {
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  Answer(op, WireName("_ipp._tcp.local"), 120);
  Answer(op, WireName("_IPP._tcp.local"), 120);
  Answer(op, WireName("_ipp._tcp.example"), 120);
  Answer(op, WireName("_http._tcp.local"), 120);
  EXPECT_EQ(Read(), (std::vector<std::string>{"_ipp._tcp.", "_http._tcp."}));
  Answer(op, WireName("_IPP._TCP.local"), 0);  // goodbye in another case
  EXPECT_EQ(Read(), std::vector<std::string>{"_http._tcp."});
}

// Every back-end marks a record that is there with the add flag; the system
// library on Linux sends TTL 0 for everything, so taking a TTL of 0 as a
// goodbye would list no type at all with the default back-end.
TEST_F(BrowseTest, PresenceIsTheAddFlagWhateverTheTtl) {
  struct Case {
    DNSServiceFlags flags;
    std::uint32_t ttl;
    bool listed;
  };
  const Case cases[] = {
      {kDNSServiceFlagsAdd, 120, true},  // a record that is there
      {kDNSServiceFlagsAdd, 0, true},    // the platform library on Linux sends TTL 0 for everything
      {0, 120, false},                   // went: the TTL of a removal means nothing
      {0, 0, false},                     // goodbye
  };
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  std::vector<std::string> expected;
  int n = 0;
  for (const Case& c : cases) {
    const std::string type = "_t" + std::to_string(n++) + "._tcp";
    const int before = target_.Count();
    fake_->RecordReply(op, 12, WireName(type + ".local"), c.ttl, c.flags);
    ASSERT_TRUE(target_.WaitCount(before + 1));
    if (c.listed) expected.push_back(type + ".");
  }
  EXPECT_EQ(Read(), expected);
}

// A type that two interfaces report stays listed until the last of them says
// it went: a link going down takes only what was heard there alone.
TEST_F(BrowseTest, ATypeReportedOnTwoInterfacesLeavesWithTheLast) {
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  const auto reply = [&](DNSServiceFlags flags, std::uint32_t iface) {
    const int before = target_.Count();
    fake_->RecordReply(op, 12, WireName("_ipp._tcp.local"), 120, flags, iface);
    ASSERT_TRUE(target_.WaitCount(before + 1));
  };
  reply(kDNSServiceFlagsAdd, 2);
  reply(kDNSServiceFlagsAdd, 3);
  reply(0, 3);
  EXPECT_EQ(Read(), std::vector<std::string>{"_ipp._tcp."}) << "still reported on interface 2";
  reply(0, 2);
  EXPECT_TRUE(Read().empty());
}

TEST_F(BrowseTest, GoodbyeForUnknownTypeChangesNothingButStillPosts) {
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  Answer(op, WireName("_http._tcp.local"), 120);
  Read();
  Answer(op, WireName("_ipp._tcp.local"), 0);
  EXPECT_TRUE(browse_->Changed());
  EXPECT_EQ(Read(), std::vector<std::string>{"_http._tcp."});
}

TEST_F(BrowseTest, UnconvertibleTargetIsKeptAsTheEmptyText) {
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  Answer(op, WireName("local"), 120);
  Answer(op, {}, 120);  // empty data: the same empty text, once
  EXPECT_EQ(Read(), std::vector<std::string>{""});
}

TEST_F(BrowseTest, AnswerArrivingDuringAReadingIsNotLost) {
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  browse_->LockEntries();
  fake_->RecordReply(op, 12, WireName("_ipp._tcp.local"), 120);  // blocks on the lock
  browse_->UnlockEntries();
  ASSERT_TRUE(target_.WaitCount(1));
  EXPECT_TRUE(browse_->Changed());
  EXPECT_EQ(Read(), std::vector<std::string>{"_ipp._tcp."});
}

TEST_F(BrowseTest, DestroyedBeforeAnyAnswerNeverPostsAndReleasesTheQuery) {
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  browse_.reset();
  EXPECT_TRUE(fake_->Released(op));
  EXPECT_EQ(target_.Count(), 0);
}

TEST_F(BrowseTest, QueryThatCannotStartLeavesAnEmptyListAndNoPost) {
  ResetOperationFailures();
  fake_->fail_query = kDNSServiceErr_Unknown;
  browse_ = std::make_unique<tBJBrowse>(0, "", kMeta, &target_, kMsg);
  ASSERT_TRUE(fake_->WaitUntil([] { return TakeOperationFailure().has_value(); }));
  browse_.reset();  // nothing to release; it is not asked again
  for (FakeOp* op : fake_->Ops()) EXPECT_EQ(op->kind, OpKind::kConnection);
  EXPECT_EQ(target_.Count(), 0);
}

// A host announcing type after type cannot grow the list without end; a
// type that leaves makes room for a newcomer.
TEST_F(BrowseTest, TypesAreBounded) {
  ResetLimitNotices();
  FakeOp* op = Start();
  ASSERT_NE(op, nullptr);
  const auto type = [](std::size_t i) { return "_t" + std::to_string(i) + "._tcp"; };
  for (std::size_t i = 0; i < kMaxServiceTypes + 5; ++i) Answer(op, WireName(type(i) + ".local"), 120);
  auto shown = Read();
  ASSERT_EQ(shown.size(), kMaxServiceTypes);
  EXPECT_EQ(shown.back(), type(kMaxServiceTypes - 1) + ".");
  EXPECT_EQ(TakeLimitNotices(), std::vector<WorkerLimit>{WorkerLimit::kServiceTypes});
  Answer(op, WireName(type(0) + ".local"), 0);
  Answer(op, WireName("_new._tcp.local"), 120);
  shown = Read();
  ASSERT_EQ(shown.size(), kMaxServiceTypes);
  EXPECT_EQ(shown.back(), "_new._tcp.");
}

}  // namespace
}  // namespace quorvel

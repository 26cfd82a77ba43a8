// The shared stack's fan-out, without sockets: operations that ask for the
// same name and type share one engine query and each get every add and
// removal; a joining operation gets what is cached; records that came as
// additional records answer a later resolve without any question being
// answered. The engine runs on a hand-moved clock.
#include "mdnsbackend/mdns_stack_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../dnswire/mdns_engine_test_support.h"
#include "mdns_test_support.h"
#include "mdnsbackend/mdns_operations.h"

namespace quorvel {
namespace {

using test::a;
using test::FakeClock;
using test::ptr;
using test::Response;
using test::srv;
using test::txt;
using testing::BrowseEvent;
using testing::Collector;
using testing::RecordEvent;
using testing::ResolveEvent;

constexpr const char* kType = "_ipp._tcp.local.";
constexpr const char* kInst = "Box._ipp._tcp.local.";
constexpr const char* kHost = "box.local.";

// Operations made the way the entry points make them, driven by hand.
class StackCore : public ::testing::Test {
 protected:
  template <typename Op, typename Reply, typename Event>
  Op* Make(Reply reply, Collector<Event>& events, const std::vector<StackQuery>& queries) {
    auto op = std::make_unique<Op>();
    op->Callback = reply;
    op->Context = &events;
    Op* raw = op.get();
    ops_.push_back(std::move(op));
    core_.Add(raw, queries);
    return raw;
  }
  TmDNSServiceBrowse* Browse(Collector<BrowseEvent>& events) {
    return Make<TmDNSServiceBrowse>(testing::OnBrowse, events, {{kType, 12}});
  }
  void Drop(TmDNS* op) {
    core_.Remove(op);
    std::erase_if(ops_, [op](const auto& o) { return o.get() == op; });
  }
  // The caller's side: every operation runs what is queued for it.
  void Deliver() {
    for (const auto& op : ops_) op->ProcessResults();
  }
  // A goodbye takes effect a second later, when the stack thread next runs.
  void AfterAGoodbyesSecond() {
    clock_.sec += 2;
    SendAll();
    Deliver();
  }
  // The stack thread's send step; returns the datagrams' question counts.
  int SendAll() {
    int questions = 0;
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    for (int n; (n = core_.NextPacket(message_.get(), &ip, &port)) > 0;) questions += n;
    return questions;
  }

  FakeClock clock_;
  MdnsStackCore core_{clock_.engine_clock()};
  std::vector<std::unique_ptr<TmDNS>> ops_;
  std::unique_ptr<tmessage> message_ = std::make_unique<tmessage>();
};

bool Has(const Collector<BrowseEvent>& c, const std::string& name, DNSServiceFlags flags) {
  return c.Any([&](const BrowseEvent& e) { return e.name == name && e.flags == flags; });
}

TEST_F(StackCore, TwoBrowsesOfOneTypeShareOneQueryAndBothHearEveryAddAndRemoval) {
  Collector<BrowseEvent> first, second;
  TmDNS* a_op = Browse(first);
  Browse(second);
  EXPECT_EQ(core_.engine_queries(), 1u);
  EXPECT_EQ(SendAll(), 1) << "one question for both";
  core_.Receive(Response({ptr(kType, kInst)}).msg(), 0, 0);
  Deliver();
  EXPECT_TRUE(Has(first, "Box", kDNSServiceFlagsAdd));
  EXPECT_TRUE(Has(second, "Box", kDNSServiceFlagsAdd));

  Drop(a_op);
  EXPECT_EQ(core_.engine_queries(), 1u) << "the other browse still asks";
  core_.Receive(Response({ptr(kType, kInst, 0)}).msg(), 0, 0);
  AfterAGoodbyesSecond();
  EXPECT_FALSE(Has(first, "Box", 0)) << "no reply after the operation left";
  EXPECT_TRUE(Has(second, "Box", 0)) << "the one left is still told of removals";
}

TEST_F(StackCore, TheEngineQueryGoesWithTheLastOperationThatAskedForIt) {
  Collector<BrowseEvent> first, second;
  TmDNS* one = Browse(first);
  TmDNS* two = Browse(second);
  Drop(one);
  Drop(two);
  EXPECT_EQ(core_.engine_queries(), 0u);
  EXPECT_EQ(SendAll(), 0) << "nobody asks any more";
}

TEST_F(StackCore, AJoiningOperationGetsTheCachedAnswersAtOnceAndOnlyOnce) {
  Collector<BrowseEvent> first, late;
  Browse(first);
  SendAll();
  core_.Receive(Response({ptr(kType, kInst)}).msg(), 0, 0);
  Browse(late);
  Deliver();
  EXPECT_EQ(late.Events().size(), 1u) << "the cached instance, without waiting for the network";
  EXPECT_TRUE(Has(late, "Box", kDNSServiceFlagsAdd));
  SendAll();
  Deliver();
  EXPECT_EQ(late.Events().size(), 1u) << "not handed over a second time";
  EXPECT_EQ(first.Events().size(), 1u);
}

// RFC 6763 section 12: the browse's response carries SRV, TXT and the
// address as additional records, so a resolve and an address query started
// afterwards are answered from the cache, with no further datagram heard.
TEST_F(StackCore, ResolveAfterABrowseResponseWithAdditionalsRepliesWithoutAnyAnswerOnTheWire) {
  Collector<BrowseEvent> browsed;
  Browse(browsed);
  SendAll();
  core_.Receive(Response({ptr(kType, kInst)}, {srv(kInst, kHost, 631), txt(kInst, "rp=q"), a(kHost, 0xC0000201)}).msg(),
                0, 0);
  Deliver();
  ASSERT_TRUE(Has(browsed, "Box", kDNSServiceFlagsAdd));

  Collector<ResolveEvent> resolved;
  Collector<RecordEvent> addresses;
  Make<TmDNSServiceResolve>(testing::OnResolve, resolved, {{kInst, 33}, {kInst, 16}});
  Make<TmDNSServiceQueryRecord>(testing::OnRecord, addresses, {{kHost, 1}});
  SendAll();  // their first questions hand over what is cached
  Deliver();
  ASSERT_EQ(resolved.Events().size(), 1u);
  const ResolveEvent r = resolved.Events().front();
  EXPECT_EQ(r.host, kHost);
  EXPECT_EQ(r.port_net, htons(631));
  EXPECT_EQ(r.txt, (testing::Bytes{4, 'r', 'p', '=', 'q'}));
  ASSERT_EQ(addresses.Events().size(), 1u);
  EXPECT_EQ(addresses.Events().front().rdata, (testing::Bytes{192, 0, 2, 1}));
}

TEST_F(StackCore, AResolveWithoutTxtRepliesWhenItsWaitIsOverAndTheStackWakesForIt) {
  Collector<ResolveEvent> resolved;
  Make<TmDNSServiceResolve>(testing::OnResolve, resolved, {{kInst, 33}, {kInst, 16}});
  SendAll();
  core_.Receive(Response({srv(kInst, kHost, 631)}).msg(), 0, 0);
  const std::int64_t heard = MonotonicMs();
  Deliver();
  EXPECT_TRUE(resolved.Events().empty()) << "the TXT may still come";
  const std::int64_t wait = core_.MsUntilDue(heard);
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, PendingResolveReply::kTxtGraceMs) << "the stack wakes for the reply";
  core_.DeliverTimed(heard + PendingResolveReply::kTxtGraceMs + 1000);
  Deliver();
  ASSERT_EQ(resolved.Events().size(), 1u);
  EXPECT_TRUE(resolved.Events().front().txt_null);
}

TEST_F(StackCore, TwoAddressQueriesOfOneHostShareItsAnswers) {
  Collector<RecordEvent> one, two;
  Make<TmDNSServiceQueryRecord>(testing::OnRecord, one, {{kHost, 1}});
  Make<TmDNSServiceQueryRecord>(testing::OnRecord, two, {{kHost, 1}});
  SendAll();
  core_.Receive(Response({a(kHost, 0x0A000001)}).msg(), 0, 0);
  core_.Receive(Response({a(kHost, 0x0A000001, 0)}).msg(), 0, 0);
  AfterAGoodbyesSecond();
  for (const auto* c : {&one, &two}) {
    ASSERT_EQ(c->Events().size(), 2u);
    EXPECT_NE(c->Events()[0].ttl, 0u);
    EXPECT_EQ(c->Events()[1].ttl, 0u) << "the goodbye reaches both";
  }
}

// A new service's announcement names its type as the owner of its PTR, but
// seldom comes with the PTR that lists the type under the service-type
// query. The service-type query, quiet in its doubling gaps, then asks again
// within about a second; a type it already lists changes nothing.
TEST_F(StackCore, AnAnnouncedServiceOfAnUnlistedTypeMakesTheTypeQueryAskSoon) {
  constexpr const char* kMeta = "_services._dns-sd._udp.local.";
  Collector<RecordEvent> types;
  Make<TmDNSServiceQueryRecord>(testing::OnRecord, types, {{kMeta, 12}});
  // The first questions of the cycle, at 0, 1 and 3 seconds; the next would be 4 seconds on.
  for (const int step : {0, 1, 2}) {
    clock_.sec += step;
    ASSERT_EQ(SendAll(), 1) << "question at +" << step;
  }
  core_.Receive(Response({ptr(kMeta, "_http._tcp.local.")}).msg(), 0, 0);
  const auto questions_by = [&](int seconds) {
    int asked = 0;
    for (int i = 0; i < seconds; ++i) {
      clock_.sec += 1;
      asked += SendAll();
    }
    return asked;
  };
  // Listed already: nothing asks before the gap ends.
  core_.Receive(Response({ptr("_http._tcp.local.", "Web._http._tcp.local.")}).msg(), 0, 0);
  EXPECT_EQ(questions_by(2), 0);
  // Not listed: asked within about a second.
  core_.Receive(Response({ptr("_ipp._tcp.local.", kInst)}).msg(), 0, 0);
  EXPECT_EQ(questions_by(2), 1);
  // A subtype's or an instance's PTR owner is no service type.
  core_.Receive(Response({ptr("_color._sub._ipp._tcp.local.", kInst), ptr("x.local.", kInst)}).msg(), 0, 0);
  EXPECT_EQ(questions_by(2), 0);
}

}  // namespace
}  // namespace quorvel

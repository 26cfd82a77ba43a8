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
#include "platform/tick_count.h"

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
    op->Open();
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
  // The stack thread's send step; returns the datagrams' question counts,
  // and which links they went out on.
  int SendAll(std::vector<std::uint32_t>* links = nullptr) {
    int questions = 0;
    std::uint32_t link = 0;
    MdnsPeer to;
    for (int n; (n = core_.NextPacket(message_.get(), &link, &to)) > 0;) {
      questions += n;
      if (links != nullptr) links->push_back(link);
    }
    return questions;
  }
  // A response heard on a link.
  void Heard(Response&& r, std::uint32_t link = kLink) { core_.Receive(link, r.msg(), MdnsPeer{}); }

  static constexpr std::uint32_t kLink = 1;
  StackCore() { core_.AddLink(MdnsLinkInfo{kLink, "q0", {}, true, false}); }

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
  Heard(Response({ptr(kType, kInst)}));
  Deliver();
  EXPECT_TRUE(Has(first, "Box", kDNSServiceFlagsAdd));
  EXPECT_TRUE(Has(second, "Box", kDNSServiceFlagsAdd));

  Drop(a_op);
  EXPECT_EQ(core_.engine_queries(), 1u) << "the other browse still asks";
  Heard(Response({ptr(kType, kInst, 0)}));
  AfterAGoodbyesSecond();
  EXPECT_FALSE(Has(first, "Box", 0)) << "no reply after the operation left";
  EXPECT_TRUE(Has(second, "Box", 0)) << "the one left is still told of removals";
}

// RFC 6762 section 16: names are the same whatever their case. Browses that
// spell the type differently share one query and each hear every answer,
// spelt as the responder sent it.
TEST_F(StackCore, BrowsesInTwoCasesShareOneQueryAndHearAnswersSpeltAsSent) {
  Collector<BrowseEvent> lower, upper;
  TmDNS* lower_op = Browse(lower);
  Make<TmDNSServiceBrowse>(testing::OnBrowse, upper, {{"_IPP._TCP.Local.", 12}});
  EXPECT_EQ(core_.engine_queries(), 1u);
  EXPECT_EQ(SendAll(), 1) << "one question for both";
  Heard(Response({ptr("_IPP._tcp.local.", "Upper Case._IPP._tcp.local.")}));
  Deliver();
  for (const auto* c : {&lower, &upper}) {
    ASSERT_EQ(c->Events().size(), 1u);
    const BrowseEvent e = c->Events().front();
    EXPECT_EQ(e.name, "Upper Case");
    EXPECT_EQ(e.regtype, "_IPP._tcp") << "the responder's spelling";
    EXPECT_EQ(e.flags, kDNSServiceFlagsAdd);
  }
  Drop(lower_op);
  EXPECT_EQ(core_.engine_queries(), 1u) << "the other spelling still asks";
  Heard(Response({ptr("_ipp._tcp.local.", "upper case._ipp._tcp.local.", 0)}));
  AfterAGoodbyesSecond();
  EXPECT_TRUE(upper.Any([](const BrowseEvent& e) { return e.name == "Upper Case" && e.flags == 0; }))
      << "a goodbye in lower case removes it";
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
  Heard(Response({ptr(kType, kInst)}));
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
  Heard(Response({ptr(kType, kInst)}, {srv(kInst, kHost, 631), txt(kInst, "rp=q"), a(kHost, 0xC0000201)}));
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
  Heard(Response({srv(kInst, kHost, 631)}));
  const std::int64_t heard = platform::MonotonicMs();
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
  Heard(Response({a(kHost, 0x0A000001)}));
  Heard(Response({a(kHost, 0x0A000001, 0)}));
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
  Heard(Response({ptr(kMeta, "_http._tcp.local.")}));
  const auto questions_by = [&](int seconds) {
    int asked = 0;
    for (int i = 0; i < seconds; ++i) {
      clock_.sec += 1;
      asked += SendAll();
    }
    return asked;
  };
  // Listed already: nothing asks before the gap ends.
  Heard(Response({ptr("_http._tcp.local.", "Web._http._tcp.local.")}));
  EXPECT_EQ(questions_by(2), 0);
  // Not listed: asked within about a second.
  Heard(Response({ptr("_ipp._tcp.local.", kInst)}));
  EXPECT_EQ(questions_by(2), 1);
  // A subtype's or an instance's PTR owner is no service type.
  Heard(Response({ptr("_color._sub._ipp._tcp.local.", kInst), ptr("x.local.", kInst)}));
  EXPECT_EQ(questions_by(2), 0);
}

// Each interface keeps its own cache (RFC 6762 section 14): what is heard on
// one link is reported with that link's index, a link that comes starts every
// query, and a link that goes takes with it only what was heard there.
TEST_F(StackCore, AnInstanceHeardOnTwoLinksIsReportedPerLinkAndALinkThatGoesTakesOnlyItsOwn) {
  constexpr std::uint32_t kLab = 4;
  Collector<BrowseEvent> browsed;
  Browse(browsed);
  std::vector<std::uint32_t> links;
  SendAll(&links);
  EXPECT_EQ(links, (std::vector<std::uint32_t>{kLink}));

  core_.AddLink(MdnsLinkInfo{kLab, "lab0", {}, true, true});
  links.clear();
  EXPECT_EQ(SendAll(&links), 1) << "a link that comes is asked on at once";
  EXPECT_EQ(links, (std::vector<std::uint32_t>{kLab}));

  Heard(Response({ptr(kType, kInst)}), kLink);
  Heard(Response({ptr(kType, kInst)}), kLab);
  Heard(Response({ptr(kType, "Lab only._ipp._tcp.local.")}), kLab);
  Deliver();
  const auto added_on = [&](const std::string& name, std::uint32_t link) {
    return browsed.Any(
        [&](const BrowseEvent& e) { return e.name == name && e.link == link && e.flags == kDNSServiceFlagsAdd; });
  };
  EXPECT_TRUE(added_on("Box", kLink));
  EXPECT_TRUE(added_on("Box", kLab));
  EXPECT_TRUE(added_on("Lab only", kLab));

  core_.RemoveLink(kLab);
  Deliver();
  const auto removed_on = [&](const std::string& name, std::uint32_t link) {
    return browsed.Any([&](const BrowseEvent& e) { return e.name == name && e.link == link && e.flags == 0; });
  };
  EXPECT_TRUE(removed_on("Box", kLab));
  EXPECT_TRUE(removed_on("Lab only", kLab));
  EXPECT_FALSE(removed_on("Box", kLink)) << "still heard on the other link";
  EXPECT_EQ(core_.LinkIndexes(), (std::vector<std::uint32_t>{kLink}));
}

TEST_F(StackCore, AnOperationBoundToOneInterfaceHearsOnlyThatLink) {
  constexpr std::uint32_t kLab = 4;
  core_.AddLink(MdnsLinkInfo{kLab, "lab0", {}, true, false});
  Collector<RecordEvent> all, lab;
  Make<TmDNSServiceQueryRecord>(testing::OnRecord, all, {{kHost, 1}});
  TmDNS* bound = Make<TmDNSServiceQueryRecord>(testing::OnRecord, lab, {{kHost, 1}});
  bound->fInterface = kLab;
  SendAll();
  Heard(Response({a(kHost, 0x0A000001)}), kLink);
  Heard(Response({a(kHost, 0x0A090001)}), kLab);
  Deliver();
  ASSERT_EQ(all.Events().size(), 2u);
  ASSERT_EQ(lab.Events().size(), 1u);
  EXPECT_EQ(lab.Events().front().link, kLab);
  EXPECT_EQ(lab.Events().front().rdata, (testing::Bytes{10, 9, 0, 1}));
  EXPECT_EQ(lab.Events().front().flags, kDNSServiceFlagsAdd);
}

TEST_F(StackCore, ALinkWhoseAddressesChangedAsksAgainAtOnce) {
  Collector<BrowseEvent> browsed;
  Browse(browsed);
  for (const int step : {0, 1, 2}) {
    clock_.sec += step;
    ASSERT_EQ(SendAll(), 1);
  }
  EXPECT_EQ(SendAll(), 0) << "quiet until the next gap";
  core_.UpdateLink(MdnsLinkInfo{kLink, "q0", {}, true, true});
  EXPECT_EQ(SendAll(), 1) << "RFC 6762 section 8.3: a changed link is asked on anew";
}

}  // namespace
}  // namespace quorvel

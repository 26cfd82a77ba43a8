// The mDNS engine's cache and queries: what incoming answers do, callbacks
// that drop queries at every point where the engine calls them, and input
// that no well-behaved peer would send.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "dnswire/mdns_cache.h"
#include "mdns_engine_test_support.h"

namespace quorvel::test {
namespace {

using Seconds = std::vector<std::int64_t>;
constexpr const char* kType = "_http._tcp.local.";
constexpr const char* kHost = "host.local.";
constexpr const char* kInst = "box._http._tcp.local.";

// The owner's clock is the only one the engine reads: none, no engine.
TEST(EngineClockRequired, NoClockMakesNoEngine) { EXPECT_EQ(engine_new(1, 1000, EngineClock{}), nullptr); }

// --- incoming answers -----------------------------------------------------

struct Heard {
  std::int64_t at;  // seconds after kT0
  std::vector<Rec> records;
};
struct Expect {
  std::int64_t at;
  std::int32_t add;
  std::int64_t expiry;  // seconds after kT0; 0 for a removal
  std::string data;     // rdname, or the IPv4 address's last octet as text
};
struct InsertCase {
  const char* what;
  const char* name;
  std::int32_t type;
  std::vector<Heard> heard;
  std::vector<Expect> want;
};

std::string data_of(const Event& e) { return e.type == 1 ? std::to_string(e.ip & 0xFF) : e.rdname; }

class EngineInsert : public testing::TestWithParam<InsertCase> {};

TEST_P(EngineInsert, DeliversExactlyTheExpectedAnswers) {
  const InsertCase& c = GetParam();
  EngineHarness h;
  Listener& l = h.listen(c.name, c.type);
  h.send_all();
  // The engine runs in between, as the stack runs it, so that what falls due
  // by time (a goodbye's second) is delivered when it falls due.
  for (const Heard& m : c.heard) {
    h.run_until(m.at);
    h.receive(m.records);
  }
  h.run_until(c.heard.back().at + 2);
  ASSERT_EQ(l.events.size(), c.want.size());
  for (std::size_t i = 0; i < c.want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(l.events[i].at, c.want[i].at);
    EXPECT_EQ(l.events[i].add, c.want[i].add);
    EXPECT_EQ(l.events[i].ttl, c.want[i].expiry ? static_cast<std::uint32_t>(kT0 + c.want[i].expiry) : 0u);
    EXPECT_EQ(data_of(l.events[i]), c.want[i].data);
  }
}

std::string svc(const char* n) { return std::string(n) + "._http._tcp.local."; }

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineInsert,
    testing::Values(InsertCase{"heard_twice_is_new_then_refreshed_with_full_ttl",
                               kType,
                               12,
                               {{0, {ptr(kType, svc("x"))}}, {10, {ptr(kType, svc("x"))}}},
                               {{0, 1, 68, svc("x")}, {10, 1, 130, svc("x")}}},
                    // RFC 6762 section 10.2.
                    InsertCase{"cache_flush_replaces_older_entries_and_refreshes_the_same_data",
                               kHost,
                               1,
                               {{0, {a(kHost, 1), a(kHost, 2)}}, {20, {a(kHost, 1, 120, kFlush)}}},
                               {{0, 1, 68, "1"}, {0, 1, 68, "2"}, {20, 0, 0, "2"}, {20, 1, 140, "1"}}},
                    InsertCase{"cache_flush_keeps_the_whole_set_announced_together",
                               kHost,
                               1,
                               {{0, {a(kHost, 1, 120, kFlush), a(kHost, 2, 120, kFlush)}}},
                               {{0, 1, 68, "1"}, {0, 1, 68, "2"}}},
                    InsertCase{"cache_flush_of_another_type_leaves_entries_alone",
                               kHost,
                               1,
                               {{0, {a(kHost, 1)}}, {20, {aaaa(kHost, 1, 120, kFlush)}}},
                               {{0, 1, 68, "1"}}},
                    // RFC 6762 section 10.1: a goodbye removes the record a second later.
                    InsertCase{"goodbye_removes_only_the_matching_answer_a_second_later",
                               kType,
                               12,
                               {{0, {ptr(kType, svc("x")), ptr(kType, svc("y"))}},
                                {10, {ptr(kType, svc("x"), 0)}},
                                {20, {ptr(kType, svc("z"), 0)}}},
                               {{0, 1, 68, svc("x")}, {0, 1, 68, svc("y")}, {11, 0, 0, svc("x")}}},
                    InsertCase{"goodbye_then_back_within_the_second_is_never_lost",
                               kType,
                               12,
                               {{0, {ptr(kType, svc("x"))}}, {10, {ptr(kType, svc("x"), 0), ptr(kType, svc("x"))}}},
                               {{0, 1, 68, svc("x")}, {10, 1, 130, svc("x")}}},
                    InsertCase{
                        "srv_with_new_port_is_new_data",
                        kInst,
                        33,
                        {{0, {srv(kInst, kHost, 80)}}, {10, {srv(kInst, kHost, 81)}}, {20, {srv(kInst, kHost, 80)}}},
                        {{0, 1, 68, kHost}, {10, 1, 78, kHost}, {20, 1, 140, kHost}}},
                    InsertCase{"answers_for_other_names_and_types_stay_silent",
                               kType,
                               12,
                               {{0, {a(kHost, 1), txt(kInst, "a=b"), ptr("_ipp._tcp.local.", svc("x")), a(kType, 3)}}},
                               {}}),
    [](const auto& info) { return std::string(info.param.what); });

// RFC 6763 section 12: a browse's response carries the instance's SRV, TXT
// and address as additional records, so that the resolve need not ask.
TEST(EngineInsertSections, AdditionalRecordsAreCachedLikeAnswersButQuestionsFillNothing) {
  EngineHarness h;
  Listener& l = h.listen(kInst, 33);
  h.receive(Response({ptr(kType, kInst)}, {srv(kInst, kHost, 80), a(kHost, 7)}));
  ASSERT_EQ(l.events.size(), 1u);
  EXPECT_EQ(l.events[0].add, 1);
  EXPECT_EQ(l.events[0].rdname, kHost);
  EXPECT_EQ(h.cached(kHost), 1) << "an additional record nobody asked for is cached too";

  EngineHarness q;
  Response question({srv(kInst, kHost, 80)}, {srv(kInst, kHost, 81)});
  question.msg()->header.qr = 0;
  q.receive(std::move(question));
  EXPECT_EQ(q.cached(kInst), 0) << "a question message must not fill the cache";
}

// A second listener of a name and type gets what the query was handed, once
// the query has been handed it, and not before (it would then get it twice).
TEST(EngineHandOver, AJoiningListenerGetsTheCachedAnswersOnlyAfterTheQuerysOwnHandOver) {
  EngineHarness h;
  h.receive({ptr(kType, svc("x")), ptr(kType, svc("y"), 1)});  // y: 8 s left, too close to expiry
  Listener joiner;
  joiner.clock = &h.clock();
  engine_hand_over(h.d(), kType, 12, &Listener::answer, &joiner);
  EXPECT_TRUE(joiner.events.empty()) << "no query yet";
  Listener& l = h.listen(kType, 12);
  engine_hand_over(h.d(), kType, 12, &Listener::answer, &joiner);
  EXPECT_TRUE(joiner.events.empty()) << "the query's own hand-over is still to come";
  h.send_all();
  ASSERT_EQ(l.events.size(), 1u);
  engine_hand_over(h.d(), kType, 12, &Listener::answer, &joiner);
  ASSERT_EQ(joiner.events.size(), 1u);
  EXPECT_EQ(joiner.events[0].add, 1);
  EXPECT_EQ(joiner.events[0].rdname, svc("x"));
}

// An owner that holds its questions back a moment still hands over at once.
TEST(EngineHandOver, HandOverNowGivesTheCachedAnswersBeforeTheQuestionAndOnlyOnce) {
  EngineHarness h;
  h.receive({ptr(kType, svc("x"))});
  Listener& l = h.listen(kType, 12);
  engine_hand_over_now(h.d(), kType, 12);
  ASSERT_EQ(l.events.size(), 1u);
  EXPECT_EQ(l.events[0].rdname, svc("x"));
  const auto sent = h.send_all();
  ASSERT_EQ(sent.size(), 1u) << "the question still goes out";
  EXPECT_EQ(l.events.size(), 1u) << "and hands over nothing a second time";
}

// --- the cache's bound ---------------------------------------------------

std::size_t walk_count(EngineHarness& h) {
  std::size_t n = 0;
  for (const auto& head : h.d()->cache)
    for (const tcacheentry* e = head.get(); e; e = e->next.get()) ++n;
  return n;
}

// A host announcing without end fills the cache only up to its bound. What
// nobody follows goes first; a query is told of every record it loses.
TEST(EngineCacheBound, FloodKeepsFollowedRecordsAndEveryLossIsReported) {
  EngineHarness h;
  h.d()->cache_limit = 64;
  Listener& l = h.listen(kType, 12);
  h.send_all();
  for (int i = 0; i < 8; ++i) h.receive({ptr(kType, svc(("keep" + std::to_string(i)).c_str()), 4500)});
  for (int i = 0; i < 1000; ++i) h.receive({a("flood" + std::to_string(i) + ".local.", i, 4500)});
  EXPECT_LE(walk_count(h), 64u);
  EXPECT_EQ(walk_count(h), h.d()->cache_count);
  EXPECT_EQ(h.cached(kType), 8) << "followed records went before unfollowed ones";
  EXPECT_EQ(l.events.size(), 8u) << "no removal while unfollowed records were left";

  // A flood of followed records: now they go too, nearest expiry first, each
  // with a removal, so a browser never shows what the cache forgot.
  for (int i = 0; i < 200; ++i) h.receive({ptr(kType, svc(("more" + std::to_string(i)).c_str()), 1000 + i)});
  EXPECT_LE(walk_count(h), 64u);
  std::map<std::string, int> live;
  for (const Event& e : l.events) live[e.rdname] += e.add ? 1 : -1;
  int shown = 0;
  for (const auto& [name, n] : live) {
    EXPECT_TRUE(n == 0 || n == 1) << name;
    shown += n;
  }
  EXPECT_EQ(shown, h.cached(kType)) << "what the listener holds is what the cache holds";
  EXPECT_EQ(live[svc("keep0")], 1) << "the records furthest from expiry stay";
}

// A flood beside a service the user looks at: a browse follows the type, the
// instance was resolved (its SRV heard, then let go as the resolver does)
// and its host's address is followed. However the flood is made, the
// service loses nothing while the flood's records fill the cache past its
// bound; the flood's own losses are reported.
constexpr std::uint32_t kGenuine = 0x0A000002;  // 10.0.0.2
constexpr std::uint32_t kFlooder = 0x0A000042;  // 10.0.0.66

struct FloodCase {
  const char* what;
  std::uint32_t from;
  bool srv_long_gone;                          // the genuine SRV expired before the flood came
  bool flood_followed;                         // the browse follows the flood's records
  std::function<std::vector<Rec>(int)> flood;  // the records of datagram i
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.what; }

class EngineCachePressure : public testing::TestWithParam<FloodCase> {};

TEST_P(EngineCachePressure, NeverCostsTheFollowedServiceARecord) {
  const FloodCase& c = GetParam();
  EngineHarness h;
  h.d()->cache_limit = 64;
  Listener& browse = h.listen(kType, 12);
  Listener& address = h.listen(kHost, 1);
  h.listen(kInst, 33);
  h.listen(kInst, 16);
  h.send_all();
  h.receive_from(kGenuine, {ptr(kType, kInst, 4500), srv(kInst, kHost, 80, 120), txt(kInst, "v=1", 4500),
                            a(kHost, 0xC0A80114, 120)});
  // The resolve is over: nothing follows the SRV and TXT any more.
  engine_query(h.d(), kInst, 33, nullptr, nullptr);
  engine_query(h.d(), kInst, 16, nullptr, nullptr);
  if (c.srv_long_gone) {
    h.at(100);
    h.receive_from(kGenuine, {a(kHost, 0xC0A80114, 120)});  // the address query keeps its record fresh
    cache::full_sweep(h.d());
    ASSERT_EQ(h.cached(kInst), 1) << "only the TXT is left of the instance";
  }
  for (int i = 0; i < 400; ++i) h.receive_from(c.from, c.flood(i));
  EXPECT_LE(h.d()->cache_count, 64u);
  const auto removed = [](const Listener& l, const std::string& data) {
    return std::count_if(l.events.begin(), l.events.end(),
                         [&](const Event& e) { return e.add == 0 && data_of(e) == data; });
  };
  EXPECT_EQ(removed(browse, kInst), 0) << "the instance stays listed";
  EXPECT_EQ(removed(address, "20"), 0) << "its address stays";
  EXPECT_EQ(h.cached(kHost), 1);
  const auto browse_removals =
      std::count_if(browse.events.begin(), browse.events.end(), [](const Event& e) { return e.add == 0; });
  if (c.flood_followed) {
    EXPECT_GT(browse_removals, 0) << "the flood's followed records went instead";
  }
}

std::string flood_name(int i) { return "f" + std::to_string(i) + "._http._tcp.local."; }

INSTANTIATE_TEST_SUITE_P(
    Floods, EngineCachePressure,
    ::testing::Values(
        // Pointers whose targets never resolve, each far from its expiry.
        FloodCase{"pointers to nothing", kFlooder, false, true,
                  [](int i) { return std::vector<Rec>{ptr(kType, flood_name(i), 4500)}; }},
        FloodCase{"pointers to nothing after the SRV expired", kFlooder, true, true,
                  [](int i) { return std::vector<Rec>{ptr(kType, flood_name(i), 4500)}; }},
        // From the genuine host's own address: the records' use alone decides.
        FloodCase{"pointers to nothing from the same address", kGenuine, false, true,
                  [](int i) { return std::vector<Rec>{ptr(kType, flood_name(i), 4500)}; }},
        // Whole services, every pointer resolved: the host holding the most gives way.
        FloodCase{"resolved services", kFlooder, false, true,
                  [](int i) {
                    return std::vector<Rec>{ptr(kType, flood_name(i), 4500), srv(flood_name(i), kHost, 80, 4500)};
                  }},
        FloodCase{"unfollowed records", kFlooder, false, false,
                  [](int i) {
                    return std::vector<Rec>{
                        a("n" + std::to_string(i) + ".local.", 0x0A000000u + static_cast<std::uint32_t>(i), 4500)};
                  }}),
    [](const auto& info) {
      std::string s = info.param.what;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// Among records of equal use, the sender that holds the most gives way: a
// second host's few unresolved pointers outlast a flood of them.
TEST(EngineCacheSenders, TheSenderHoldingTheMostGivesWayFirst) {
  EngineHarness h;
  h.d()->cache_limit = 64;
  Listener& browse = h.listen(kType, 12);
  h.send_all();
  for (int i = 0; i < 5; ++i) h.receive_from(kGenuine, {ptr(kType, svc(("few" + std::to_string(i)).c_str()), 120)});
  for (int i = 0; i < 400; ++i) h.receive_from(kFlooder, {ptr(kType, flood_name(i), 4500)});
  for (const Event& e : browse.events)
    EXPECT_FALSE(e.add == 0 && e.rdname.rfind("few", 0) == 0) << e.rdname << " went before the flood's";
  EXPECT_EQ(h.cached(kType), static_cast<int>(h.d()->cache_count));
}

TEST(EngineQuery, SecondStartReplacesCallbackWithoutAskingAgain) {
  EngineHarness h;
  Listener& first = h.listen(kType, 12);
  h.send_all();
  const std::uint32_t next = h.d()->qlist->nexttry;
  Listener& second = h.listen(kType, 12);
  EXPECT_TRUE(h.send_all().empty());
  EXPECT_EQ(h.d()->qlist->nexttry, next);
  EXPECT_EQ(h.d()->qlist->list, nullptr) << "still one query";
  h.receive({ptr(kType, svc("x"))});
  EXPECT_TRUE(first.events.empty());
  EXPECT_EQ(second.events.size(), 1u);
}

TEST(EngineQuery, StopWithoutCallbackOnlyDropsAnExistingQuery) {
  EngineHarness h;
  engine_query(h.d(), kType, 12, nullptr, nullptr);
  EXPECT_EQ(h.d()->qlist, nullptr);
  Listener& l = h.listen(kType, 12);
  h.receive({ptr(kType, svc("x"))});
  engine_query(h.d(), kType, 12, nullptr, nullptr);
  EXPECT_EQ(h.d()->qlist, nullptr);
  h.receive({ptr(kType, svc("x"), 0)});
  EXPECT_EQ(l.events.size(), 1u) << "a dropped query hears nothing more";
  EXPECT_TRUE(h.send_all().empty());
}

// Two names that share a cache bucket.
std::pair<std::string, std::string> bucket_mates() {
  std::vector<std::string> seen(kCacheBuckets);
  for (int i = 0;; ++i) {
    std::string n = "n" + std::to_string(i) + ".local.";
    std::string& other = seen[engine_hash(n.c_str()) % kCacheBuckets];
    if (!other.empty()) return {other, n};
    other = n;
  }
}

// A bucket's quick "not cached here" test must never hide an answer: not
// while the bucket is being expired, nor once entries have left it.
TEST(EngineBucket, RemovalsNeverHideTheAnswersLeftInTheBucket) {
  const auto [gone, kept] = bucket_mates();
  EngineHarness h;
  h.receive({a(gone, 1, 1), a(kept, 2, 120)});  // expire at 8 and 68
  Listener late{&h.clock(), {}, {}};
  Listener& l = h.listen(gone, 1);
  l.on_event = [&h, &late, kept = kept](Listener&, const Event& e) {
    if (e.add == 0) engine_query(h.d(), kept.c_str(), 1, &Listener::answer, &late);
    return 0;
  };
  h.run_until(20);
  ASSERT_EQ(l.events.size(), 1u);
  EXPECT_EQ(l.events[0].add, 0);
  ASSERT_EQ(late.events.size(), 1u) << "the query started during the expiry must find the answer left";
  EXPECT_EQ(late.events[0].add, 1);
  h.receive({a(kept, 2, 120)});
  ASSERT_EQ(late.events.size(), 2u);
  EXPECT_EQ(late.events[1].ttl, static_cast<std::uint32_t>(kT0 + 20 + 120)) << "heard again must be a refresh";
  EXPECT_EQ(h.cached(kept), 1);
}

// --- callbacks that drop queries -----------------------------------------

std::function<std::int32_t(Listener&, const Event&)> drop_on(std::int32_t add) {
  return [add](Listener&, const Event& e) { return e.add == add ? -1 : 0; };
}

TEST(EngineDrop, DuringHandOverEndsThatQueryAndThePassGoesOn) {
  EngineHarness h;
  h.receive({ptr(kType, svc("x")), ptr(kType, svc("y")), ptr(kType, svc("z"))});
  Listener& older = h.listen(kType, 16);  // other type: nothing handed over, same bucket
  Listener& l = h.listen(kType, 12);
  l.on_event = drop_on(1);
  h.run_until(10);
  EXPECT_EQ(l.events.size(), 1u);
  EXPECT_EQ(h.asked(kType).size(), 1u + 4u) << "dropped query asked once, the other one at 0, 1, 3 and 7";
  EXPECT_TRUE(older.events.empty());
}

TEST(EngineDrop, BySelfStopInsideHandOverStopsTheWalk) {
  EngineHarness h;
  h.receive({ptr(kType, svc("x")), ptr(kType, svc("y"))});
  Listener& l = h.listen(kType, 12);
  l.on_event = [&h](Listener&, const Event&) {
    engine_query(h.d(), kType, 12, nullptr, nullptr);
    return 0;
  };
  h.send_all();
  EXPECT_EQ(l.events.size(), 1u);
  EXPECT_EQ(h.d()->qlist, nullptr);
}

TEST(EngineDrop, OfTheFollowingQueryInsideACallbackIsSkipped) {
  EngineHarness h;
  h.receive({a(kHost, 1)});
  h.listen("other.local.", 1);  // follows the next one in the query list
  Listener& l = h.listen(kHost, 1);
  Listener late{&h.clock(), {}, {}};
  l.on_event = [&h, &late](Listener&, const Event&) {
    engine_query(h.d(), "other.local.", 1, nullptr, nullptr);
    engine_query(h.d(), "late.local.", 1, &Listener::answer, &late);  // created mid-pass: waits its turn
    return 0;
  };
  const auto sent = h.send_all();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(l.events.size(), 1u);
  h.at(1);
  l.on_event = nullptr;
  const auto later = h.send_all();
  ASSERT_EQ(later.size(), 1u);
  std::vector<std::string> names;
  for (const Question& q : later[0].questions) names.push_back(q.name);
  EXPECT_EQ(names, (std::vector<std::string>{"late.local.", kHost}));
}

// Two queries whose answers expire together; the newer one drops itself when
// its answer is removed at expiry, the older one carries on.
TEST(EngineDrop, DuringBucketExpiry) {
  EngineHarness h;
  Listener& keep = h.listen(kHost, 1);
  Listener& gone = h.listen(kType, 12);
  gone.on_event = drop_on(0);
  h.run_until(2);
  h.receive({ptr(kType, svc("x")), a(kHost, 1)});
  h.run_until(300);
  EXPECT_EQ(h.asked(kType), (Seconds{0, 1, 3, 7, 15, 31, 56, 59, 63, 66}));
  EXPECT_EQ(h.asked(kHost), (Seconds{0, 1, 3, 7, 15, 31, 56, 59, 63, 66, 127, 255}));
  ASSERT_EQ(gone.events.size(), 2u);
  ASSERT_EQ(keep.events.size(), 2u);
  EXPECT_EQ(keep.events[1].add, 0);
  EXPECT_EQ(keep.events[1].at, 70);
}

TEST(EngineDrop, DuringReceiveLeavesLaterRecordsUndelivered) {
  for (std::uint16_t cls : {kIn, kFlush}) {
    EngineHarness h;
    h.receive({a(kHost, 1)});
    Listener& l = h.listen(kHost, 1);
    h.send_all();
    l.events.clear();
    l.on_event = [](Listener&, const Event&) { return -1; };
    h.receive({a(kHost, 1, 120, cls), a(kHost, 2, 120, cls), a(kHost, 1, 0)});
    EXPECT_EQ(l.events.size(), 1u) << "class " << cls;
    EXPECT_EQ(h.d()->qlist, nullptr);
  }
}

// --- input no peer should send -------------------------------------------

TEST(EngineBadInput, MalformedRecordsAreSkippedOrCachedWithoutHarm) {
  EngineHarness h;
  Listener& any = h.listen(kHost, 255);
  h.send_all();
  Response r({a(kHost, 1, 0), a(kHost, 1, std::numeric_limits<std::uint32_t>::max()), txt(kHost, "", 0xFFFF),
              Rec{kHost, 255, kFlush, 5, {}, "", 0, {}, 0, 0, 0}, Rec{"", 12, 0xFFFF, 1, {0}, "", 0, {}, 0, 0, 0},
              Rec{"\xff\xfe.local.", 999, kIn, 1, {1, 2, 3}, "", 0, {}, 0, 0, 0},
              Rec{kInst, 33, kIn, 1, {1}, "", 0, {}, 0, 0, 0}, a(kHost, 2)});
  tmessage* m = r.msg();
  m->an[2].rdata = nullptr;  // claims data it does not carry
  m->an[4].name = nullptr;
  m->an[6].known.srv.name = nullptr;
  h.receive(std::move(r));
  Response claims_more({});
  claims_more.msg()->ancount = 7;  // no array at all
  h.receive(std::move(claims_more));
  h.run_until(3 * 86400);
  SUCCEED() << any.events.size() << " answers delivered";
}

TEST(EngineBadInput, RandomAndMutatedDatagramsNeverHurtTheEngine) {
  EngineHarness h;
  h.listen(kType, 12);
  h.listen(kHost, 255);
  h.listen(kInst, 33);
  // A well-formed response to mutate, built and read back with the codec.
  auto built = std::make_unique<tmessage>();
  std::memset(static_cast<void*>(built.get()), 0, sizeof(tmessage));
  built->header.qr = 1;
  dns_message_add_answer(built.get(), kType, 12, kIn, 120, 0);
  dns_message_put_name(built.get(), kInst);
  dns_message_add_answer(built.get(), kInst, 33, kFlush, 120, 0);
  dns_message_put_srv(built.get(), 0, 0, 80, kHost);
  dns_message_add_answer(built.get(), kHost, 1, kFlush, 120, 0);
  dns_message_put_ipv4(built.get(), 0x0A000001);
  dns_message_add_answer(built.get(), kHost, 12, kIn, 0, 0);
  dns_message_put_name(built.get(), kInst);
  const std::vector<std::uint8_t> base(dns_message_packet(built.get()),
                                       dns_message_packet(built.get()) + dns_message_length(built.get()));
  std::mt19937 rng(20240611);
  auto parsed = std::make_unique<tmessage>();
  std::vector<std::uint8_t> buf(kPacketSize);
  for (int i = 0; i < 20000; ++i) {
    std::size_t len;
    if (i % 2) {
      std::copy(base.begin(), base.end(), buf.begin());
      len = base.size();
      for (int k = 0, flips = 1 + static_cast<int>(rng() % 4); k < flips; ++k) buf[rng() % len] = rng() & 0xFF;
    } else {
      len = rng() % 600;
      for (std::size_t k = 0; k < len; ++k) buf[k] = rng() & 0xFF;
      buf[2] |= 0x80;  // mostly responses
    }
    std::memset(static_cast<void*>(parsed.get()), 0, sizeof(tmessage));
    dns_message_parse(parsed.get(), buf.data(), len);
    engine_receive(h.d(), parsed.get(), MdnsPeer{});
    if (i % 100 == 0) h.run_until(h.now() + 1 + static_cast<std::int64_t>(rng() % 40));
  }
  h.run_until(h.now() + 3 * 86400);
  SUCCEED();
}

}  // namespace
}  // namespace quorvel::test

// Outgoing questions, known answers and wake-up times of the mDNS engine,
// driven by an injected clock and read back off the wire with the codec.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "mdns_engine_test_support.h"

namespace quorvel::test {
namespace {

using Seconds = std::vector<std::int64_t>;
constexpr const char* kType = "_http._tcp.local.";
constexpr std::uint32_t kMaxTtl = std::numeric_limits<std::uint32_t>::max();

// RFC 6762 section 5.2: a query never goes idle, so a service that appears
// later is found; the gaps double up to an hour.
TEST(EngineSchedule, NewQueryOnEmptyCacheAsksAtGapsThatDoubleUpToAnHour) {
  EngineHarness h;
  h.listen(kType, 12);
  h.run_until(20000);
  EXPECT_EQ(h.asked(kType),
            (Seconds{0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 7695, 11295, 14895, 18495}));
  ASSERT_FALSE(h.sent().empty());
  const Datagram& g = h.sent().front();
  EXPECT_EQ(g.qr, 0);
  EXPECT_EQ(g.aa, 0);
  ASSERT_EQ(g.questions.size(), 1u);
  EXPECT_EQ(g.questions[0].type, 12);
  EXPECT_EQ(g.questions[0].cls, kIn) << "unicast-response bit must stay clear";
  const auto* ip = reinterpret_cast<const std::uint8_t*>(&g.ip);
  const auto* port = reinterpret_cast<const std::uint8_t*>(&g.port);
  EXPECT_EQ((std::array<int, 6>{ip[0], ip[1], ip[2], ip[3], port[0], port[1]}),
            (std::array<int, 6>{224, 0, 0, 251, 0x14, 0xE9}));
  EXPECT_EQ(h.d()->checkqlist, kT0 + 18495 + 3600) << "it goes on asking";
}

// RFC 6762 section 5.4, when the owner asks for it: only the very first
// question of each query asks for a unicast response.
TEST(EngineSchedule, UnicastFirstSetsTheBitOnEachQuerysFirstQuestionOnly) {
  EngineHarness h;
  h.d()->unicast_first = true;
  h.listen(kType, 12);
  h.run_until(2);
  h.listen("host.local.", 1);
  h.run_until(6);
  std::vector<std::pair<std::int64_t, std::uint16_t>> asked;
  for (const Datagram& g : h.sent())
    for (const Question& q : g.questions) asked.emplace_back(g.at, q.cls);
  EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, std::uint16_t>>{
                       {0, 0x8001}, {1, kIn}, {2, 0x8001}, {3, kIn}, {3, kIn}, {5, kIn}}));
}

// An answer heard at second 2 with TTL 120 is kept until E = 2 + 60 + 8 = 70.
// RFC 6762 section 5.2: it is asked for at 80, 85, 90 and 95 % of that life
// (56.4, 59.8, 63.2 and 66.6 s) and, never heard again, leaves at E.
TEST(EngineSchedule, AnswerNeverHeardAgainIsAskedForFrom80To95PercentThenRemovedAtExpiry) {
  EngineHarness h;
  Listener& l = h.listen(kType, 12);
  h.run_until(2);
  h.receive({ptr(kType, "printer._http._tcp.local.")});
  h.run_until(300);
  const std::int64_t E = 70;
  // The doubling gaps ask at 7, 15, 31 and 63; the one at 63 stands for the
  // 90 % moment, 0.2 s later. After E they go on alone.
  EXPECT_EQ(h.asked(kType), (Seconds{0, 1, 3, 7, 15, 31, 56, 59, 63, 66, 127, 255}));
  ASSERT_EQ(l.events.size(), 2u);
  EXPECT_EQ(l.events[0].add, 1);
  EXPECT_EQ(l.events[0].ttl, kT0 + E);
  EXPECT_EQ(l.events[1].add, 0);
  EXPECT_EQ(l.events[1].at, E);
  EXPECT_EQ(l.events[1].ttl, 0u);
  EXPECT_EQ(h.cached(kType), 0);
  // RFC 6762 section 7.1: listed as a known answer while more than half its
  // life is left, so that the refresh questions get it again.
  ASSERT_EQ(h.sent_at(3).size(), 1u);
  ASSERT_EQ(h.sent_at(3)[0].answers.size(), 1u);
  EXPECT_EQ(h.sent_at(3)[0].answers[0].ttl, 67u);
  for (std::int64_t s : {56, 59, 63, 66})
    for (const Datagram& g : h.sent_at(s)) EXPECT_TRUE(g.answers.empty()) << "second " << s;
}

// Heard again at 65, the answer lives to E2 = 185 and is asked for at 80 %
// of that new life and after, not at the moments of the old one.
TEST(EngineSchedule, AnswerHeardAgainIsAskedForFrom80PercentOfItsNewLife) {
  EngineHarness h;
  Listener& l = h.listen(kType, 12);
  h.run_until(2);
  h.receive({ptr(kType, "printer._http._tcp.local.")});
  h.run_until(65);
  h.receive({ptr(kType, "printer._http._tcp.local.")});
  h.run_until(400);
  const std::int64_t E2 = 65 + 120;
  EXPECT_EQ(h.asked(kType), (Seconds{0, 1, 3, 7, 15, 31, 56, 59, 63, 127, E2 - 24, E2 - 18, E2 - 12, E2 - 6, 255}));
  ASSERT_EQ(l.events.size(), 3u);
  EXPECT_EQ(l.events[1].add, 1);
  EXPECT_EQ(l.events[1].ttl, kT0 + E2) << "a refresh gives the full TTL";
  EXPECT_EQ(l.events[2].add, 0);
  EXPECT_EQ(l.events[2].at, E2);
}

// The 80 % moment moves by up to 2 % of the life with the microsecond the
// answer arrived at, so that hosts that heard one announcement do not ask
// together; an answer to the refresh question ends that round of questions.
TEST(EngineSchedule, RefreshMomentSpreadsByUpToTwoPercentAndAnAnswerEndsTheRound) {
  struct Case {
    std::int32_t arrival_usec;
    std::int64_t first_refresh;  // 2 + 80 % of 4500 s + the spread
  };
  for (const Case& c : {Case{0, 3602}, Case{1000, 3646}, Case{1999, 3691}}) {
    EngineHarness h;
    h.listen(kType, 12);
    h.run_until(2);
    h.at(2, c.arrival_usec);
    for (int twice = 0; twice < 2; ++twice) h.receive({ptr(kType, "nas._http._tcp.local.", 4500)});
    h.run_until(c.first_refresh);
    h.receive({ptr(kType, "nas._http._tcp.local.", 4500)});
    h.run_until(c.first_refresh + 1000);
    Seconds refreshes;
    for (const std::int64_t s : h.asked(kType))
      if (s > 3000 && s != 4095) refreshes.push_back(s);
    EXPECT_EQ(refreshes, Seconds{c.first_refresh}) << "arrival at microsecond " << c.arrival_usec;
  }
}

TEST(EngineSchedule, KnownAnswersCarryRemainingTtlUnderQueryNameAndType) {
  EngineHarness h;
  h.at(0);
  h.receive({ptr(kType, "one._http._tcp.local.", 120)});  // expires 68
  h.at(10);
  h.receive({ptr(kType, "two._http._tcp.local.", 4500)});  // expires 10 + 2258
  h.at(20);
  h.listen(kType, 12);
  const auto sent = h.send_all();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].answers.size(), 2u);
  // Most recently cached first.
  EXPECT_EQ(sent[0].answers[0].ttl, 2268u - 20u);
  EXPECT_EQ(sent[0].answers[0].rdata, wire_name("two._http._tcp.local."));
  EXPECT_EQ(sent[0].answers[1].ttl, 48u);
  for (const Answer& an : sent[0].answers) {
    EXPECT_EQ(an.name, kType);
    EXPECT_EQ(an.type, 12);
    EXPECT_EQ(an.cls, kIn) << "known answers never carry the cache-flush bit";
  }
}

// RFC 6762 section 7.2: known answers that do not fit the question's
// datagram follow at once in datagrams of their own, every one but the last
// with the TC bit set, so that responders repeat none of them.
struct KnownAnswerCase {
  const char* what;
  int cached;
  std::size_t datagrams_at_least;
};
void PrintTo(const KnownAnswerCase& c, std::ostream* os) { *os << c.what; }

class EngineKnownAnswers : public testing::TestWithParam<KnownAnswerCase> {};

TEST_P(EngineKnownAnswers, AllOfThemGoOutWithTheTcBitOnAllButTheLastDatagram) {
  const KnownAnswerCase& c = GetParam();
  EngineHarness h;
  h.d()->cache_limit = 5000;
  std::vector<Rec> recs;
  for (int i = 0; i < c.cached; ++i)
    recs.push_back(ptr(kType, "instance-" + std::to_string(i) + "._http._tcp.local.", 4500));
  h.receive(std::move(recs));
  h.listen(kType, 12);
  h.at(1);
  const auto sent = h.send_all();
  ASSERT_GE(sent.size(), c.datagrams_at_least);
  EXPECT_EQ(sent[0].questions.size(), 1u);
  std::set<std::vector<std::uint8_t>> listed;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].qr, 0);
    EXPECT_EQ(sent[i].tc, i + 1 < sent.size() ? 1 : 0);
    if (i > 0) {
      EXPECT_TRUE(sent[i].questions.empty()) << "the list goes on without asking again";
    }
    EXPECT_LE(sent[i].length, 1000) << "each within the frame";
    if (i > 0 || sent.size() == 1) {
      EXPECT_FALSE(sent[i].answers.empty());
    }
    for (const Answer& an : sent[i].answers) {
      EXPECT_EQ(an.name, kType);
      EXPECT_EQ(an.ttl, 2258u - 1u);
      EXPECT_TRUE(listed.insert(an.rdata).second) << "listed once";
    }
  }
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(c.cached));
  // A datagram holds as many as its frame allows: no more than one was cut short.
  EXPECT_LE(sent.size(), c.datagrams_at_least + 1);
}

INSTANTIATE_TEST_SUITE_P(Lists, EngineKnownAnswers,
                         testing::Values(KnownAnswerCase{"a_few_fit_the_question", 5, 1},
                                         // About 28 bytes a pointer, filled while one more could
                                         // still fit uncompressed: 33 in a datagram.
                                         KnownAnswerCase{"eighty_take_three_datagrams", 80, 3},
                                         KnownAnswerCase{"two_thousand_take_about_sixty", 2000, 60}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(EngineKnownAnswers, TheRestIsDueAtOnceAndNothingComesBetween) {
  EngineHarness h;
  std::vector<Rec> recs;
  for (int i = 0; i < 100; ++i)
    recs.push_back(ptr(kType, "instance-" + std::to_string(i) + "._http._tcp.local.", 4500));
  h.receive(std::move(recs));
  h.listen(kType, 12);
  h.listen("other.local.", 1);
  MdnsPeer to;
  auto m = std::make_unique<tmessage>();
  ASSERT_EQ(engine_next_packet(h.d(), m.get(), &to), 2);
  const Datagram first = read_back(m.get(), 0, 2, 0, 0);
  EXPECT_EQ(first.tc, 1);
  const timeval wait = *engine_next_wakeup(h.d());
  EXPECT_EQ(wait.tv_sec, 0);
  EXPECT_EQ(wait.tv_usec, 0);
  // A goodbye heard meanwhile changes nothing of a list already begun.
  h.receive({ptr(kType, "instance-0._http._tcp.local.", 0)});
  std::size_t listed = first.answers.size();
  for (const Datagram& g : h.send_all()) {
    EXPECT_TRUE(g.questions.empty());
    listed += g.answers.size();
  }
  EXPECT_EQ(listed, 100u);
}

TEST(EngineSchedule, TwoDueQueriesShareOneDatagramNewestFirst) {
  EngineHarness h;
  h.receive({a("older.local.", 0x0A000001), a("newer.local.", 0x0A000002)});
  h.listen("older.local.", 1);
  h.listen("newer.local.", 1);
  const auto sent = h.send_all();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].count, 2);
  ASSERT_EQ(sent[0].questions.size(), 2u);
  EXPECT_EQ(sent[0].questions[0].name, "newer.local.");
  EXPECT_EQ(sent[0].questions[1].name, "older.local.");
  ASSERT_EQ(sent[0].answers.size(), 2u);
  EXPECT_EQ(sent[0].answers[0].name, "newer.local.");
  EXPECT_EQ(sent[0].answers[1].name, "older.local.");
}

// Two queries started 0.6 s apart keep their first questions at 0, 1 and 3
// seconds each; from then on the later one's questions go up to a second
// early with the earlier one's, so the two share every datagram.
TEST(EngineSchedule, QuietQueriesDueWithinASecondShareADatagram) {
  EngineHarness h;
  h.listen(kType, 12);
  h.run_until(0);
  h.at(0, 600000);
  h.listen("_ipp._tcp.local.", 12);
  h.run_until(600);
  std::vector<std::int64_t> alone;
  for (const Datagram& g : h.sent())
    if (g.questions.size() != 2) alone.push_back(g.at);
  EXPECT_EQ(alone, (Seconds{0, 0, 1, 1, 3, 3})) << "only the first three questions of each go alone";
  EXPECT_EQ(h.asked("_ipp._tcp.local."), (Seconds{0, 1, 3, 7, 15, 31, 63, 127, 255, 511})) << "7 is 0.6 s early";
}

TEST(EngineSchedule, CachedAnswersReachNewQueryAtFirstQuestionOnly) {
  EngineHarness h;
  h.receive({ptr(kType, "old._http._tcp.local.", 120)});
  h.at(40);
  h.receive({ptr(kType, "near-expiry._http._tcp.local.", 1)});  // 8 seconds left: not handed over
  Listener& l = h.listen(kType, 12);
  EXPECT_TRUE(l.events.empty()) << "nothing is handed over before the first question";
  h.send_all();
  ASSERT_EQ(l.events.size(), 1u);
  EXPECT_EQ(l.events[0].rdname, "old._http._tcp.local.");
  EXPECT_EQ(l.events[0].add, 1);
  h.at(41);
  h.send_all();
  EXPECT_EQ(l.events.size(), 1u) << "hand-over happens once";
}

TEST(EngineSchedule, AnyQueryListsKnownAnswersUnderTheirOwnTypes) {
  EngineHarness h;
  h.receive({a("host.local.", 0x0A000001), aaaa("host.local.", 7), txt("host.local.", "x=1")});
  Listener& l = h.listen("host.local.", 255);
  const auto sent = h.send_all();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].questions.at(0).type, 255);
  std::vector<int> types;
  for (const Answer& an : sent[0].answers) types.push_back(an.type);
  EXPECT_EQ(types, (std::vector<int>{16, 28, 1})) << "type 255 is a question type, never a record type";
  ASSERT_EQ(l.events.size(), 3u);
  EXPECT_EQ(l.events[2].ip, 0x0A000001u);
  // Later answers reach only queries of their own type.
  h.receive({a("host.local.", 0x0A000009)});
  EXPECT_EQ(l.events.size(), 3u);
}

TEST(EngineSchedule, ShutdownSendsNothingAndIgnoresResponses) {
  EngineHarness h;
  Listener& l = h.listen(kType, 12);
  engine_shutdown(h.d());
  MdnsPeer to;
  auto m = std::make_unique<tmessage>();
  EXPECT_EQ(engine_next_packet(h.d(), m.get(), &to), 0);
  h.receive({ptr(kType, "late._http._tcp.local.")});
  EXPECT_TRUE(l.events.empty());
  EXPECT_EQ(h.cached(kType), 0);
}

// A new service's announcement names its type as the owner of its PTR but
// seldom brings the PTR that lists the type under the service-type query
// (RFC 6763 section 9). That query, quiet in its doubling gaps, asks again a
// second later and its gaps start over; a type it lists already, one listed
// in the same datagram, or an owner that is no service type changes nothing.
struct NewTypeCase {
  const char* what;
  std::vector<Rec> answers;
  std::vector<Rec> additional;
  Seconds asked;  // the service-type query's questions from 20 s to 30 s
};
void PrintTo(const NewTypeCase& c, std::ostream* os) { *os << c.what; }

constexpr const char* kMeta = "_services._dns-sd._udp.local.";
constexpr const char* kPrinter = "Box._ipp._tcp.local.";

class EngineNewTypes : public testing::TestWithParam<NewTypeCase> {};

TEST_P(EngineNewTypes, AServiceOfAnUnlistedTypeMakesTheTypeQueryAskASecondLater) {
  const NewTypeCase& c = GetParam();
  EngineHarness h;
  h.listen(kMeta, 12);
  h.run_until(16);
  h.receive({ptr(kMeta, kType)});
  h.run_until(20);
  ASSERT_EQ(h.asked(kMeta), (Seconds{0, 1, 3, 7, 15})) << "the next question is due at 31 s";
  h.receive(Response(c.answers, c.additional));
  h.run_until(30);
  Seconds after;
  for (const std::int64_t at : h.asked(kMeta))
    if (at > 15) after.push_back(at);
  EXPECT_EQ(after, c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Heard, EngineNewTypes,
    testing::Values(NewTypeCase{"a type not listed", {ptr("_ipp._tcp.local.", kPrinter)}, {}, {21, 25}},
                    NewTypeCase{"as an additional record", {}, {ptr("_ipp._tcp.local.", kPrinter)}, {21, 25}},
                    NewTypeCase{"a type listed", {ptr(kType, "Web._http._tcp.local.")}, {}, {}},
                    NewTypeCase{
                        "a type listed, in other case", {ptr("_HTTP._TCP.local.", "Web._http._tcp.local.")}, {}, {}},
                    NewTypeCase{"a type listed in the same datagram",
                                {ptr("_ipp._tcp.local.", kPrinter), ptr(kMeta, "_ipp._tcp.local.")},
                                {},
                                {}},
                    NewTypeCase{"a subtype and an instance as owners",
                                {ptr("_color._sub._ipp._tcp.local.", kPrinter), ptr("x.local.", kPrinter)},
                                {},
                                {}}));

TEST(EngineSchedule, QuestionsThatOverflowADatagramGoInTheNext) {
  EngineHarness h;
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    names.push_back(n + std::string(57, 'a') + "." + n + std::string(57, 'b') + "." + n + std::string(57, 'c') +
                    ".local.");
    h.listen(names.back(), 16);
  }
  h.run_until(2);
  // Datagrams this full outgrow our own parser's storage: count off the header.
  for (std::int64_t second : {0, 1}) {
    int questions = 0;
    for (const Datagram& g : h.sent_at(second)) {
      EXPECT_LE(g.length, kPacketSize);
      EXPECT_EQ(g.qdcount, g.count) << "a question counted but not written";
      questions += g.qdcount;
    }
    EXPECT_EQ(questions, 60) << "second " << second;
    EXPECT_GT(h.sent_at(second).size(), 1u);
  }
}

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

struct WakeCase {
  const char* what;
  std::int64_t checkqlist;  // seconds after kT0; kNone: none
  std::int32_t checkqlist_usec;
  std::int32_t now_usec;
  std::int64_t want_sec;
  std::int32_t want_usec;
};

class EngineWakeup : public testing::TestWithParam<WakeCase> {};

TEST_P(EngineWakeup, GivesTheTimeUntilTheNextDeadlineToTheMicrosecond) {
  const WakeCase& c = GetParam();
  EngineHarness h;
  h.d()->checkqlist = c.checkqlist == kNone ? 0 : static_cast<std::uint32_t>(kT0 + c.checkqlist);
  h.d()->checkqlist_usec = c.checkqlist_usec;
  h.at(0, c.now_usec);
  const timeval w = *engine_next_wakeup(h.d());
  EXPECT_EQ(w.tv_sec, c.want_sec);
  EXPECT_EQ(w.tv_usec, c.want_usec);
}

INSTANTIATE_TEST_SUITE_P(Deadlines, EngineWakeup,
                         testing::Values(WakeCase{"idle engine sleeps until the sweep", kNone, 0, 0, 86400, 0},
                                         WakeCase{"due now", 0, 0, 0, 0, 0}, WakeCase{"already passed", -5, 0, 0, 0, 0},
                                         WakeCase{"passed within this second", 0, 200000, 500000, 0, 0},
                                         WakeCase{"whole second boundary not waited for", 1, 0, 500000, 0, 500000},
                                         WakeCase{"question a second after the last one", 1, 500000, 500000, 0,
                                                  1000000},
                                         WakeCase{"two seconds after the last one", 2, 500000, 500000, 1, 1000000},
                                         WakeCase{"far deadline never outlasts the sweep", 10'000'000, 0, 0, 86400, 0}),
                         [](const auto& info) {
                           std::string s = info.param.what;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// RFC 6762 section 5.2: at least one second between the first two questions,
// then twice that. The worker also runs whenever a datagram arrives, so a
// query started late in a second must not be asked again as soon as the
// next second begins.
class EngineInterval : public testing::TestWithParam<std::int32_t> {};

TEST_P(EngineInterval, NoQuestionBeforeItsWholeIntervalHasPassed) {
  const std::int32_t start = GetParam();
  EngineHarness h;
  h.at(0, start);
  h.listen(kType, 12);
  ASSERT_EQ(h.send_all().size(), 1u);
  struct Poke {
    std::int64_t sec;
    std::int32_t usec;
    std::size_t questions;
  };
  const std::vector<Poke> pokes = {
      {0, 999999, 0}, {1, 0, 0},         {1, start - 1, 0}, {1, start, 1},  // a second after the first
      {1, 999999, 0}, {2, 0, 0},         {2, 999999, 0},    {3, start - 1, 0}, {3, start, 1},  // two after the second
      {4, 0, 0},      {6, start - 1, 0}, {6, start, 0},     {7, start - 1, 0}, {7, start, 1},  // four after the third
      {14, 0, 0},     {15, start, 1}};                                                         // then eight
  for (const Poke& p : pokes) {
    if (p.usec < 0 || (p.sec == 0 && p.usec <= start)) continue;
    h.at(p.sec, p.usec);
    EXPECT_EQ(h.send_all().size(), p.questions) << "at " << p.sec << " s " << p.usec << " us";
  }
}

INSTANTIATE_TEST_SUITE_P(StartWithinTheSecond, EngineInterval, testing::Values(1, 300000, 900000, 999999));

// The worker loop, woken only by the engine's own wake-ups, asks exactly
// one, two, four and eight seconds after the question before.
TEST(EngineInterval, WorkerLoopAsksWholeSecondsAfterTheStart) {
  EngineHarness h;
  h.at(0, 900000);
  h.listen(kType, 12);
  std::vector<std::pair<std::int64_t, std::int32_t>> asked;
  for (int guard = 0; guard < 20 && h.now() < 20; ++guard) {
    if (!h.send_all().empty()) asked.emplace_back(h.now(), h.clock().usec);
    const timeval w = *engine_next_wakeup(h.d());
    const std::int64_t us = h.now() * 1000000 + h.clock().usec + w.tv_sec * 1000000 + w.tv_usec;
    h.at(us / 1000000, static_cast<std::int32_t>(us % 1000000));
  }
  EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, std::int32_t>>{
                       {0, 900000}, {1, 900000}, {3, 900000}, {7, 900000}, {15, 900000}}));
}

TEST(EngineWakeup, NormalisationCarriesOnlyAboveOneMillionMicroseconds) {
  struct {
    std::int64_t sec, usec, want_sec, want_usec;
  } cases[] = {{0, 1000000, 0, 1000000},
               {0, 1000001, 1, 1},
               {2, 3500000, 5, 500000},
               {0, 999999, 0, 999999},
               {0, 3000000, 2, 1000000}};
  for (const auto& c : cases) {
    const timeval t = engine_normalise(c.sec, c.usec);
    EXPECT_EQ(t.tv_sec, c.want_sec) << c.sec << "," << c.usec;
    EXPECT_EQ(t.tv_usec, c.want_usec) << c.sec << "," << c.usec;
  }
}

TEST(EngineSchedule, SweepRemovesUnaskedAnswersWithoutSpinning) {
  EngineHarness h;
  h.receive({a("nobody-asked.local.", 0x0A000001, 120)});
  h.run_until(86400 + 5);
  EXPECT_EQ(h.cached("nobody-asked.local."), 0);
  EXPECT_EQ(h.d()->expireall, static_cast<std::uint32_t>(kT0 + 86400 + 86400));
}

TEST(EngineSchedule, LongestTtlNeverWrapsIntoExpiry) {
  for (bool refresh : {false, true}) {
    EngineHarness h;
    Listener& l = h.listen(kType, 12);
    h.receive({ptr(kType, "forever._http._tcp.local.", refresh ? 120 : kMaxTtl)});
    if (refresh) h.receive({ptr(kType, "forever._http._tcp.local.", kMaxTtl)});
    ASSERT_FALSE(l.events.empty());
    const std::uint32_t expiry = l.events.back().ttl;
    EXPECT_GT(expiry, static_cast<std::uint32_t>(kT0 + 2'000'000'000)) << "refresh " << refresh;
    if (refresh) {
      EXPECT_EQ(expiry, kMaxTtl) << "saturates at the top of the deadline range";
    }
    h.run_until(10 * 86400);
    for (const Event& e : l.events) EXPECT_EQ(e.add, 1) << "a live answer was reported gone, refresh " << refresh;
    EXPECT_EQ(h.cached(kType), 1);
  }
}

// The user asks the network again: a new cycle of questions starts at once,
// but never a second question for a name within a second of the last one
// (RFC 6762 section 5.2), however often the user asks.
struct UserRefreshCase {
  const char* what;
  std::vector<std::pair<std::int64_t, std::int32_t>> refreshes;  // (second, microsecond)
  Seconds asked_from_20;                                         // questions from second 20 to 30
  Seconds asked_before_20;
};

TEST(EngineSchedule, UserRefreshAsksAgainAtOnceButNeverTwiceWithinASecond) {
  const UserRefreshCase cases[] = {
      {"long after the last question", {{20, 0}}, {20, 21, 23, 27}, {0, 1, 3, 7, 15}},
      {"twice within one second", {{20, 0}, {20, 500000}}, {20, 21, 22, 24, 28}, {0, 1, 3, 7, 15}},
      {"just after a question", {{7, 300000}}, {23}, {0, 1, 3, 7, 8, 9, 11, 15}},
      // The first question goes out at once; the others only start the cycle a second later.
      {"three times at the same instant", {{20, 0}, {20, 0}, {20, 0}}, {20, 21, 22, 24, 28}, {0, 1, 3, 7, 15}},
  };
  for (const UserRefreshCase& c : cases) {
    EngineHarness h;
    h.listen(kType, 12);
    for (const auto& [sec, usec] : c.refreshes) {
      const std::int64_t until_us = sec * 1000000 + usec;
      if (h.now() * 1000000 + h.clock().usec < until_us) {
        h.run_until(sec);
        h.at(sec, usec);
      }
      engine_refresh(h.d());
      if (usec == 0) h.run_until(sec);  // what is due at that instant goes out
    }
    h.run_until(30);
    Seconds before, from;
    for (const std::int64_t s : h.asked(kType)) (s < 20 ? before : from).push_back(s);
    EXPECT_EQ(before, c.asked_before_20) << c.what;
    EXPECT_EQ(from, c.asked_from_20) << c.what;
  }
}

// An answer that does not come again after a refresh stays until its
// records would have expired, then leaves as it always does.
TEST(EngineSchedule, UserRefreshLetsUnansweredEntriesLeaveOnlyWhenTheirRecordsExpire) {
  EngineHarness h;
  Listener& l = h.listen(kType, 12);
  h.run_until(2);
  h.receive({ptr(kType, "printer._http._tcp.local.")});
  h.run_until(10);
  engine_refresh(h.d());
  h.run_until(60);
  ASSERT_EQ(l.events.size(), 1u);
  EXPECT_EQ(h.cached(kType), 1) << "the refresh itself removes nothing";
  h.run_until(300);
  ASSERT_EQ(l.events.size(), 2u);
  EXPECT_EQ(l.events[1].add, 0);
  EXPECT_GE(l.events[1].at, 2 + 60 + 8) << "not before the record expires";
  EXPECT_EQ(h.cached(kType), 0);
}

}  // namespace
}  // namespace quorvel::test

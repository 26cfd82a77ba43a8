// Records the mDNS engine publishes itself: probes, announcements, answers to
// questions on the group and straight to the asker, conflicts and goodbyes,
// driven by an injected clock and read back off the wire with the codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "mdns_publish_test_support.h"

namespace quorvel::test {
namespace {

using Micros = std::vector<std::int64_t>;
using Texts = std::vector<std::string>;
constexpr const char* kType = "_ipp._tcp.local.";
constexpr const char* kInstance = "Printer._ipp._tcp.local.";
constexpr const char* kHost = "host.local.";
constexpr const char* kMeta = "_services._dns-sd._udp.local.";
constexpr std::uint16_t kMdns = 5353;
const std::uint32_t kAsker = net_ip(10, 0, 0, 7);
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

std::string case_name(const char* what) {
  std::string s = what;
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

// --- probing and announcing -----------------------------------------------

struct ScheduleCase {
  const char* what;
  bool unique;
  Micros probes;         // question messages with the record in the authority section
  Micros announcements;  // responses with the record as an answer
  std::uint16_t cls;     // of the announcements
  Micros passed;         // pubresult(1)
};
void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.what; }

class PublishSchedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(PublishSchedule, ProbesThenAnnouncesFourTimes) {
  const ScheduleCase& c = GetParam();
  Publisher p;
  if (c.unique) {
    p.unique_srv(kInstance, kHost, 631);
  } else {
    p.shared_ptr(kType, kInstance);
  }
  p.run_until_us(30 * kSec);
  const Rr want = c.unique ? rr(kInstance, 33, 1, 120, "host.local.:631") : rr(kType, 12, 1, 120, kInstance);
  Micros probes, announcements;
  for (const Sent& s : p.sent()) {
    if (s.qr == 0) {
      probes.push_back(s.us);
      ASSERT_EQ(s.questions.size(), 1u);
      EXPECT_EQ(s.questions[0].name, want.name);
      EXPECT_EQ(s.questions[0].type, want.type);
      EXPECT_EQ(describe(s.authority), Texts{describe(want)});
      EXPECT_TRUE(s.answers.empty());
    } else {
      announcements.push_back(s.us);
      EXPECT_EQ(s.aa, 1);
      EXPECT_EQ(s.ip, net_ip(224, 0, 0, 251));
      EXPECT_EQ(s.port, net_port(kMdns));
      Rr announced = want;
      announced.cls = c.cls;
      EXPECT_EQ(describe(s.answers), Texts{describe(announced)});
    }
  }
  EXPECT_EQ(probes, c.probes);
  EXPECT_EQ(announcements, c.announcements);
  Micros passed;
  for (const Result& r : p.results()) {
    EXPECT_EQ(r.res, 1);
    EXPECT_EQ(r.name, want.name);
    EXPECT_EQ(r.type, want.type);
    passed.push_back(r.us);
  }
  EXPECT_EQ(passed, c.passed);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PublishSchedule,
    testing::Values(ScheduleCase{"unique: three probes 250 ms apart, then announced with the cache-flush bit",
                                 true,
                                 {0, 250'000, 500'000},
                                 {750'000, 2'750'000, 4'750'000, 6'750'000},
                                 0x8001,
                                 {750'000}},
                    ScheduleCase{"shared: announced at once, no probes, no cache-flush bit",
                                 false,
                                 {},
                                 {0, 2 * kSec, 4 * kSec, 6 * kSec},
                                 1,
                                 {}}),
    [](const auto& info) { return info.param.unique ? std::string("Unique") : std::string("Shared"); });

TEST(PublishSchedule, NewDataStartsAFreshSeriesOfAnnouncements) {
  Publisher p;
  Pmdnsdr r = p.shared_ptr(kType, kInstance);
  p.run_until_us(3 * kSec);
  ASSERT_TRUE(engine_set_host(p.d(), r, "Scanner._ipp._tcp.local."));
  p.run_until_us(30 * kSec);
  EXPECT_EQ(p.answered(kType), (Micros{0, 2 * kSec, 3 * kSec, 5 * kSec, 7 * kSec, 9 * kSec}));
  EXPECT_EQ(p.sent().back().answers.at(0).data, "Scanner._ipp._tcp.local.");
}

// A frame holds about a dozen of these; each round of announcements runs
// over several datagrams, and every record still goes out four times.
TEST(PublishSchedule, AnnouncementsBeyondOneFrameAllGoOutFourTimes) {
  Publisher p;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("instance-" + std::to_string(i) + "._ipp._tcp.local.");
  for (const std::string& n : names) p.shared_ptr(kType, n.c_str());
  p.run_until_us(30 * kSec);
  std::map<std::string, Micros> times;
  for (const Sent& s : p.sent()) {
    EXPECT_LE(s.bytes.size(), 1000u + 2u);  // the estimate leaves out the compressed owner name
    for (const Rr& r : s.answers) times[r.data].push_back(s.us);
  }
  ASSERT_EQ(times.size(), names.size());
  for (const auto& [target, at] : times) EXPECT_EQ(at, (Micros{0, 2 * kSec, 4 * kSec, 6 * kSec})) << target;
  EXPECT_GT(p.sent().size(), 4u) << "one datagram per round: the frame was not applied";
}

// Publishing must not hold up questions: the query asks at 0, 1, 3 and 7 s
// even while a record's next announcement is 2 s away.
TEST(PublishSchedule, QuestionsKeepTheirTimesWhileRecordsAreAnnounced) {
  Publisher p;
  p.shared_ptr(kType, kInstance);
  Listener l;
  engine_query(p.d(), "_http._tcp.local.", 12, &Listener::answer, &l);
  p.run_until_us(10 * kSec);
  Micros asked;
  for (const Sent& s : p.sent())
    if (!s.questions.empty()) asked.push_back(s.us);
  EXPECT_EQ(asked, (Micros{0, kSec, 3 * kSec, 7 * kSec}));
}

// --- answering questions --------------------------------------------------

struct AnswerCase {
  const char* what = "";
  Question question = {};
  std::uint16_t port = kMdns;  // the asker's
  bool on_link = true;
  std::vector<Rec> known = {};
  std::int32_t arrive_usec = 37;
  std::int64_t group_after = kNever;  // microseconds from the question to the answer on the group
  std::string group_answer = {};      // describe() of the answer on the group
  bool unicast = false;
  std::string unicast_answer = {};
  std::uint16_t opcode = 0;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

const std::string kPtrAnswer = describe(rr(kType, 12, 1, 120, kInstance));
const std::string kAFlush = describe(rr(kHost, 1, 0x8001, 120, "10 0 0 5"));
const std::string kAPlain = describe(rr(kHost, 1, 1, 120, "10 0 0 5"));

class PublishAnswer : public testing::TestWithParam<AnswerCase> {};

// A shared PTR and a unique A record, both well past their announcements.
TEST_P(PublishAnswer, AnswersOnTheGroupAndToTheAsker) {
  const AnswerCase& c = GetParam();
  Publisher p;
  p.shared_ptr(kType, kInstance);
  p.unique_a(kHost, {10, 0, 0, 5});
  p.run_until_us(20 * kSec);
  p.on_link() = OnLink{kAsker, c.on_link};
  const std::int64_t asked = 20 * kSec + c.arrive_usec;
  p.at_us(asked);
  Incoming q;
  q.id = 0x4A21;
  q.opcode = c.opcode;
  q.questions = {c.question};
  q.answers = c.known;
  p.receive(q, kAsker, c.port);
  p.run_until_us(25 * kSec);

  std::vector<Sent> group, direct;
  for (const Sent& s : p.sent_from(asked)) (s.ip == net_ip(224, 0, 0, 251) ? group : direct).push_back(s);
  if (c.group_after == kNever) {
    EXPECT_TRUE(group.empty()) << describe(group.at(0).answers).at(0);
  } else {
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].us - asked, c.group_after);
    EXPECT_EQ(group[0].qr, 1);
    EXPECT_EQ(group[0].id, 0);
    EXPECT_EQ(describe(group[0].answers), Texts{c.group_answer});
  }
  if (!c.unicast) {
    EXPECT_TRUE(direct.empty());
    return;
  }
  ASSERT_EQ(direct.size(), 1u);
  const Sent& u = direct[0];
  EXPECT_EQ(u.ip, kAsker) << "the reply goes where the question came from";
  EXPECT_EQ(u.port, net_port(c.port));
  EXPECT_EQ(u.id, 0x4A21);
  EXPECT_EQ(u.qr, 1);
  ASSERT_EQ(u.questions.size(), 1u);
  EXPECT_EQ(u.questions[0].name, c.question.name);
  EXPECT_EQ(u.questions[0].type, c.question.type);
  EXPECT_EQ(u.questions[0].cls, 1);
  EXPECT_EQ(describe(u.answers), Texts{c.unicast_answer}) << "never the cache-flush bit";
}

INSTANTIATE_TEST_SUITE_P(
    Questions, PublishAnswer,
    testing::Values(
        AnswerCase{.what = "shared record waits 20 ms plus the clock's microseconds modulo 100",
                   .question = {kType, 12, 1},
                   .group_after = 57'000,
                   .group_answer = kPtrAnswer},
        AnswerCase{.what = "shared record waits at most 119 ms",
                   .question = {kType, 12, 1},
                   .arrive_usec = 999'999,
                   .group_after = 119'000,
                   .group_answer = kPtrAnswer},
        AnswerCase{.what = "unique record at once with the cache-flush bit",
                   .question = {kHost, 1, 1},
                   .group_after = 0,
                   .group_answer = kAFlush},
        AnswerCase{.what = "a question of type ANY asks for every type of the name",
                   .question = {kHost, 255, 1},
                   .group_after = 0,
                   .group_answer = kAFlush},
        AnswerCase{
            .what = "known answer suppresses", .question = {kType, 12, 1}, .known = {ptr(kType, kInstance, 120)}},
        AnswerCase{.what = "known answer with half its TTL left still suppresses",
                   .question = {kType, 12, 1},
                   .known = {ptr(kType, kInstance, 60)}},
        AnswerCase{.what = "known answer with under half its TTL left does not",
                   .question = {kType, 12, 1},
                   .known = {ptr(kType, kInstance, 59)},
                   .group_after = 57'000,
                   .group_answer = kPtrAnswer},
        AnswerCase{.what = "known answer with other data does not",
                   .question = {kType, 12, 1},
                   .known = {ptr(kType, "Other._ipp._tcp.local.", 120)},
                   .group_after = 57'000,
                   .group_answer = kPtrAnswer},
        AnswerCase{.what = "asker on another port also gets a reply of its own",
                   .question = {kType, 12, 1},
                   .port = 40000,
                   .group_after = 57'000,
                   .group_answer = kPtrAnswer,
                   .unicast = true,
                   .unicast_answer = kPtrAnswer},
        AnswerCase{.what = "unicast response bit from port 5353",
                   .question = {kHost, 1, 0x8001},
                   .group_after = 0,
                   .group_answer = kAFlush,
                   .unicast = true,
                   .unicast_answer = kAPlain},
        AnswerCase{.what = "unique record to a legacy asker has no cache-flush bit",
                   .question = {kHost, 1, 1},
                   .port = 40000,
                   .group_after = 0,
                   .group_answer = kAFlush,
                   .unicast = true,
                   .unicast_answer = kAPlain},
        AnswerCase{.what = "asker off the attached networks gets nothing of its own",
                   .question = {kType, 12, 1},
                   .port = 40000,
                   .on_link = false,
                   .group_after = 57'000,
                   .group_answer = kPtrAnswer},
        AnswerCase{.what = "question of another class", .question = {kHost, 1, 3}},
        AnswerCase{.what = "question for a name not published", .question = {"other.local.", 1, 1}},
        AnswerCase{.what = "question of another type", .question = {kHost, 28, 1}},
        AnswerCase{
            .what = "message that is not a standard query", .question = {kHost, 1, 1}, .port = 40000, .opcode = 2}),
    [](const auto& info) { return case_name(info.param.what); });

TEST(PublishAnswer, QuestionDuringAnnouncementsBringsTheNextOneForward) {
  Publisher p;
  p.shared_ptr(kType, kInstance);
  p.run_until_us(kSec / 2);
  Incoming q;
  q.questions = {{kType, 12, 1}};
  p.receive(q, kAsker, kMdns);
  p.run_until_us(30 * kSec);
  EXPECT_EQ(p.answered(kType), (Micros{0, kSec / 2, kSec / 2 + 2 * kSec, kSec / 2 + 4 * kSec}));
}

// RFC 6762 section 7.2: a question with the TC bit is answered 400 to 500 ms
// later (here 437: the clock's microseconds modulo 100), unique records too,
// so that the asker's known answers that follow can take answers off.
TEST(PublishAnswer, QuestionWithTheTcBitWaitsForTheRestOfItsKnownAnswers) {
  struct {
    const char* what;
    std::vector<Rec> rest;  // the known answers that follow 200 ms later
    Texts answered;
  } cases[] = {
      {"none follow", {}, {kPtrAnswer, kAFlush}},
      {"the pointer follows", {ptr(kType, kInstance, 120)}, {kAFlush}},
      {"both follow", {ptr(kType, kInstance, 120), a(kHost, 0x0A000005)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Publisher p;
    p.shared_ptr(kType, kInstance);
    p.unique_a(kHost, {10, 0, 0, 5});
    p.run_until_us(20 * kSec);
    const std::int64_t asked = 20 * kSec + 37;
    p.at_us(asked);
    Incoming q;
    q.truncated = true;
    q.questions = {{kType, 12, 1}, {kHost, 1, 1}};
    p.receive(q, kAsker, kMdns);
    p.run_until_us(asked + 200'000);
    EXPECT_TRUE(p.sent_from(asked).empty()) << "nothing before the rest of the list can come";
    if (!c.rest.empty()) {
      Incoming rest;
      rest.answers = c.rest;
      p.receive(rest, kAsker, kMdns);
    }
    p.run_until_us(25 * kSec);
    const std::vector<Sent> sent = p.sent_from(asked);
    if (c.answered.empty()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].us - asked, 437'000);
    EXPECT_EQ(describe(sent[0].answers), c.answered);
  }
}

TEST(PublishAnswer, UnicastRepliesAreBoundedAndNeverRepeated) {
  Publisher p;
  p.shared_ptr(kType, kInstance);
  p.run_until_us(20 * kSec);
  p.on_link() = OnLink{kAsker, true};
  Incoming q;
  q.questions = {{kType, 12, 1}};
  for (int i = 0; i < 1000; ++i) {
    q.id = static_cast<std::uint16_t>(i % 500);  // every question twice
    p.receive(q, kAsker, 40000);
  }
  p.run_until_us(25 * kSec);
  std::size_t direct = 0;
  std::set<std::uint16_t> ids;
  for (const Sent& s : p.sent_from(20 * kSec))
    if (s.ip == kAsker) {
      ++direct;
      ids.insert(s.id);
    }
  EXPECT_GT(direct, 0u);
  EXPECT_LE(direct, 64u);
  EXPECT_EQ(ids.size(), direct) << "a question heard twice is answered once";
  EXPECT_EQ(p.sent_from(20 * kSec).size() - direct, 1u) << "the group hears one answer however often it is asked";
}

// Names are compared in one text form: the final dot is optional when a
// record is made, and a dot inside a label is escaped as the parser writes it.
TEST(PublishAnswer, RecordNamesMatchQuestionsParsedOffTheWire) {
  Publisher p;
  p.unique_a("host.local", {10, 0, 0, 5});
  p.shared_ptr("Mr\\. Smith._ipp._tcp.local.", "host.local");
  p.run_until_us(20 * kSec);
  Incoming q;
  q.questions = {{"host.local.", 1, 1}, {"Mr\\. Smith._ipp._tcp.local.", 12, 1}};
  p.at_us(20 * kSec);
  p.receive(q, kAsker, kMdns);
  p.run_until_us(21 * kSec);
  Texts got;
  for (const Sent& s : p.sent_from(20 * kSec))
    for (const Rr& r : s.answers) got.push_back(r.name + " " + r.data);
  EXPECT_EQ(got, (Texts{"host.local. 10 0 0 5", "Mr\\. Smith._ipp._tcp.local. host.local."}));
}

// --- conflicts ------------------------------------------------------------

struct ConflictCase {
  const char* what;
  Incoming message;
  std::vector<std::int32_t> want;  // results reported for the message
};
void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.what; }

Incoming probe_of(std::vector<Question> questions, std::vector<Rec> authority) {
  Incoming m;
  m.questions = std::move(questions);
  m.authority = std::move(authority);
  return m;
}
Incoming response_of(std::vector<Rec> answers, std::vector<Rec> additional = {}) {
  Incoming m;
  m.response = true;
  m.answers = std::move(answers);
  m.additional = std::move(additional);
  return m;
}

// What a message heard 100 ms into the probes of our SRV does: conflicts
// reported at once, and when the probes pass.
struct ProbingCase {
  const char* what;
  Incoming message;
  std::vector<std::int32_t> want;  // results reported for the message
  std::int64_t passed;             // when the probes pass
};
void PrintTo(const ProbingCase& c, std::ostream* os) { *os << c.what; }

class PublishConflictWhileProbing : public testing::TestWithParam<ProbingCase> {};

TEST_P(PublishConflictWhileProbing, ReportsOtherDataAndKeepsProbing) {
  const ProbingCase& c = GetParam();
  Publisher p;
  p.unique_srv(kInstance, kHost, 631);
  p.run_until_us(100'000);
  p.receive(c.message, kAsker, kMdns);
  std::vector<std::int32_t> got;
  for (const Result& r : p.results()) got.push_back(r.res);
  EXPECT_EQ(got, c.want);
  // The owner decides what a conflict means; the engine carries on.
  p.run_until_us(3 * kSec);
  ASSERT_FALSE(p.results().empty());
  EXPECT_EQ(p.results().back().res, 1);
  EXPECT_EQ(p.results().back().us, c.passed);
}

// Ours: SRV 0 0 631 host.local., whose target begins with the length 4.
INSTANTIATE_TEST_SUITE_P(
    Messages, PublishConflictWhileProbing,
    testing::Values(
        // RFC 6762 section 8.2: the later data wins; the other waits a second
        // from the probe it heard and probes again from the first.
        ProbingCase{"another host probes with later data: ours waits and probes again",
                    probe_of({{kInstance, 33, 1}}, {srv(kInstance, "other.local.", 631)}),
                    {},
                    1'850'000},
        ProbingCase{"another host probes with earlier data: ours goes on",
                    probe_of({{kInstance, 33, 1}}, {srv(kInstance, "abc.local.", 631)}),
                    {},
                    750'000},
        ProbingCase{"another host probes with type ANY and a lower port",
                    probe_of({{kInstance, 255, 1}}, {srv(kInstance, kHost, 80)}),
                    {},
                    750'000},
        ProbingCase{"another host probes with type ANY and a higher port",
                    probe_of({{kInstance, 255, 1}}, {srv(kInstance, kHost, 632)}),
                    {},
                    1'850'000},
        ProbingCase{"identical data is our own probe heard back",
                    probe_of({{kInstance, 33, 1}}, {srv(kInstance, kHost, 631)}),
                    {},
                    750'000},
        ProbingCase{
            "other type of the same name", probe_of({{kInstance, 16, 1}}, {txt(kInstance, "a=1")}), {}, 750'000},
        ProbingCase{"a question without records of its own", probe_of({{kInstance, 33, 1}}, {}), {}, 750'000},
        ProbingCase{"a response with other data", response_of({srv(kInstance, "other.local.", 631)}), {0}, 750'000}),
    [](const auto& info) { return case_name(info.param.what); });

class PublishConflictAfterProbing : public testing::TestWithParam<ConflictCase> {};

TEST_P(PublishConflictAfterProbing, ReportsOnlyAnotherHostsData) {
  const ConflictCase& c = GetParam();
  Publisher p;
  p.unique_srv(kInstance, kHost, 631);
  p.shared_ptr(kType, kInstance);
  p.run_until_us(20 * kSec);
  const std::size_t before = p.results().size();
  p.receive(c.message, kAsker, kMdns);
  std::vector<std::int32_t> got;
  for (std::size_t i = before; i < p.results().size(); ++i) got.push_back(p.results()[i].res);
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PublishConflictAfterProbing,
    testing::Values(
        ConflictCase{
            "other data for a unique record probes it again", response_of({srv(kInstance, "other.local.", 631)}), {}},
        ConflictCase{"the same data", response_of({srv(kInstance, kHost, 631, 120, kFlush)}), {}},
        ConflictCase{
            "other data only in the additional section", response_of({}, {srv(kInstance, "other.local.", 631)}), {}},
        ConflictCase{"other data for a shared record", response_of({ptr(kType, "Other._ipp._tcp.local.")}), {}},
        ConflictCase{"a goodbye with other data", response_of({srv(kInstance, "other.local.", 631, 0)}), {}},
        ConflictCase{"a question with other data in its authority section",
                     probe_of({{kInstance, 33, 1}}, {srv(kInstance, "other.local.", 631)}),
                     {}}),
    [](const auto& info) { return case_name(info.param.what); });

// RFC 6762 section 9: another host's answer with other data for a record
// already announced puts the records of that name and type back to probing;
// a conflict heard while they probe again is reported, and probes that pass
// keep the name.
struct ReprobeCase {
  const char* what;
  Rec heard;
};
void PrintTo(const ReprobeCase& c, std::ostream* os) { *os << c.what; }

class PublishConflictAfterAnnouncing : public testing::TestWithParam<ReprobeCase> {
 protected:
  static constexpr std::int64_t kHeardAt = 20 * kSec;
  void SetUp() override {
    p_.unique_srv(kInstance, kHost, 631);
    p_.unique_txt(kInstance, "a=1");
    p_.unique_a(kHost, {10, 0, 0, 5});
    p_.shared_ptr(kType, kInstance);
    p_.run_until_us(kHeardAt);
    before_ = p_.results().size();
    p_.receive(response_of({GetParam().heard}), kAsker, kMdns);
  }
  std::vector<std::int32_t> results_of(std::uint16_t type) const {
    std::vector<std::int32_t> out;
    for (std::size_t i = before_; i < p_.results().size(); ++i)
      if (p_.results()[i].type == type) out.push_back(p_.results()[i].res);
    return out;
  }
  // Times of the probes carrying a record of that name and type.
  Micros probes_of(const std::string& name, std::uint16_t type) const {
    Micros out;
    for (const Sent& s : p_.sent_from(kHeardAt))
      if (s.qr == 0 && std::any_of(s.authority.begin(), s.authority.end(),
                                   [&](const Rr& r) { return r.name == name && r.type == type; }))
        out.push_back(s.us - kHeardAt);
    return out;
  }
  Publisher p_;
  std::size_t before_ = 0;
};

TEST_P(PublishConflictAfterAnnouncing, ProbesTheRecordAgainAndKeepsItWhenNobodyObjects) {
  const Rec& heard = GetParam().heard;
  EXPECT_TRUE(p_.results().size() == before_) << "the message alone gives nothing up";
  p_.run_until_us(kHeardAt + 10 * kSec);
  EXPECT_EQ(probes_of(heard.name, heard.type), (Micros{0, 250'000, 500'000}));
  for (const auto& [name, type] : {std::pair<std::string, std::uint16_t>{kInstance, 33}, {kInstance, 16}, {kHost, 1}})
    if (name != heard.name || type != heard.type) {
      EXPECT_TRUE(probes_of(name, type).empty()) << name << " " << type;
    }
  EXPECT_EQ(results_of(heard.type), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(p_.results().back().us, kHeardAt + 750'000);
  std::size_t announced = 0;
  for (const Sent& s : p_.sent_from(kHeardAt + 750'000))
    for (const Rr& r : s.answers) announced += r.name == heard.name && r.type == heard.type ? 1 : 0;
  EXPECT_EQ(announced, 4u) << "announced anew once the probes pass";
}

TEST_P(PublishConflictAfterAnnouncing, TheSameAnswerBeforeTheProbeGoesOutIsNoNewConflict) {
  p_.receive(response_of({GetParam().heard}), kAsker, kMdns);
  EXPECT_TRUE(p_.results().size() == before_);
  p_.run_until_us(kHeardAt + kSec);
  EXPECT_EQ(results_of(GetParam().heard.type), (std::vector<std::int32_t>{1}));
}

TEST_P(PublishConflictAfterAnnouncing, ReportsTheConflictHeardWhileProbingAgain) {
  const Rec& heard = GetParam().heard;
  p_.run_until_us(kHeardAt + 100'000);
  p_.receive(response_of({heard}), kAsker, kMdns);
  EXPECT_EQ(results_of(heard.type), (std::vector<std::int32_t>{0}));
}

INSTANTIATE_TEST_SUITE_P(Records, PublishConflictAfterAnnouncing,
                         testing::Values(ReprobeCase{"the instance's SRV", srv(kInstance, "other.local.", 631)},
                                         ReprobeCase{"the instance's TXT", txt(kInstance, "b=2")},
                                         ReprobeCase{"the host's address", a(kHost, 0x0A000063)}),
                         [](const auto& info) { return case_name(info.param.what); });

// RFC 6762 section 8.1: once 15 messages within 10 s showed a conflict, a
// name tried next is first probed 5 s later, until 10 s pass with none.
struct BackOffCase {
  const char* what;
  int conflicts;           // messages, each giving one name up
  std::int64_t apart;      // between them, and from the last to the next name
  bool two_per_message;    // SRV and TXT of one name in each
  std::int64_t wait;       // before the next name's first probe
  std::int64_t quiet = 0;  // more, after the last conflict
};
void PrintTo(const BackOffCase& c, std::ostream* os) { *os << c.what; }

class PublishProbeBackOff : public testing::TestWithParam<BackOffCase> {};

TEST_P(PublishProbeBackOff, WaitsFiveSecondsAfterFifteenConflictsWithinTenSeconds) {
  const BackOffCase& c = GetParam();
  Publisher p;
  const auto name = [](int n) { return "Printer (" + std::to_string(n) + ")._ipp._tcp.local."; };
  for (int i = 0; i < c.conflicts; ++i) {
    p.run_until_us(i * c.apart);
    Pmdnsdr ours_srv = p.unique_srv(name(i).c_str(), kHost, 631);
    Pmdnsdr ours_txt = c.two_per_message ? p.unique_txt(name(i).c_str(), "a=1") : nullptr;
    std::vector<Rec> other = {srv(name(i), "other.local.", 631)};
    if (c.two_per_message) other.push_back(txt(name(i), "b=2"));
    p.receive(response_of(other), kAsker, kMdns);
    // The owner gives the name up, as a registration does.
    engine_withdraw(p.d(), ours_srv, false);
    if (ours_txt) engine_withdraw(p.d(), ours_txt, false);
  }
  const std::int64_t tried = c.conflicts * c.apart + c.quiet;
  p.run_until_us(tried);
  p.unique_srv(name(c.conflicts).c_str(), kHost, 631);
  p.run_until_us(tried + 10 * kSec);
  std::optional<std::int64_t> first;
  for (const Sent& s : p.sent())
    if (!first && s.qr == 0 && !s.authority.empty() && s.authority.front().name == name(c.conflicts)) first = s.us;
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first - tried, c.wait);
}

INSTANTIATE_TEST_SUITE_P(
    Conflicts, PublishProbeBackOff,
    testing::Values(BackOffCase{"fourteen", 14, 100'000, false, 0},
                    BackOffCase{"fifteen within ten seconds", 15, 100'000, false, 5 * kSec},
                    BackOffCase{"fifteen in one instant", 15, 0, false, 5 * kSec},
                    BackOffCase{"fifteen over more than ten seconds", 15, 800'000, false, 0},
                    BackOffCase{"fifteen, then nearly ten quiet seconds", 15, 100'000, false, 5 * kSec, 9'800'000},
                    BackOffCase{"fifteen, then ten quiet seconds", 15, 100'000, false, 0, 9'900'000},
                    BackOffCase{"two records of one message count once", 14, 100'000, true, 0}),
    [](const auto& info) { return case_name(info.param.what); });

TEST(PublishConflictAfterProbing, OwnAnnouncementHeardBackIsNoConflict) {
  Publisher p;
  p.unique_srv(kInstance, kHost, 631);
  p.unique_a(kHost, {10, 0, 0, 5});
  p.run_until_us(20 * kSec);
  const std::size_t before = p.results().size();
  int heard = 0;
  for (const Sent& s : p.sent())
    if (s.qr == 1) {
      p.receive_bytes(s.bytes, net_ip(10, 0, 0, 5));
      ++heard;
    }
  EXPECT_EQ(heard, 4);
  EXPECT_EQ(p.results().size(), before);
}

// RFC 6762 section 9: a host with two addresses publishes two address records
// of one name, and hears them back, from its own probes and from another
// responder on the same host; only data it holds nowhere is a conflict. Data
// the host publishes on another link counts as its own too.
struct HostSetCase {
  const char* what;
  Incoming message;
  bool other_link_holds;  // the owner's check says another link publishes it
  std::vector<std::int32_t> want;
};
void PrintTo(const HostSetCase& c, std::ostream* os) { *os << c.what; }

class PublishHostAddresses : public testing::TestWithParam<HostSetCase> {};

TEST_P(PublishHostAddresses, OnlyDataTheHostHoldsNowhereConflicts) {
  const HostSetCase& c = GetParam();
  Publisher p;
  p.unique_a(kHost, {10, 0, 0, 5});
  p.unique_a(kHost, {10, 0, 0, 6});
  static bool elsewhere;
  elsewhere = c.other_link_holds;
  p.d()->host_records = EngineHostRecords{[](void*, const tresource&) { return elsewhere; }, nullptr};
  p.run_until_us(100'000);
  p.receive(c.message, kAsker, kMdns);
  std::vector<std::int32_t> got;
  for (const Result& r : p.results()) got.push_back(r.res);
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PublishHostAddresses,
    testing::Values(
        HostSetCase{"our own probe of both addresses heard back",
                    probe_of({{kHost, 1, 1}}, {a(kHost, 0x0A000005), a(kHost, 0x0A000006)}),
                    false,
                    {}},
        HostSetCase{"another responder here answering one of them", response_of({a(kHost, 0x0A000006)}), false, {}},
        HostSetCase{"another host's address for the name", response_of({a(kHost, 0x0A000007)}), false, {0}},
        // The tie-break decides: 10.0.0.7 is later, so ours wait and probe again.
        HostSetCase{"a probe holding a third address", probe_of({{kHost, 1, 1}}, {a(kHost, 0x0A000007)}), false, {}},
        HostSetCase{"this host's address on another link", response_of({a(kHost, 0x0A000107)}), true, {}}),
    [](const auto& info) { return case_name(info.param.what); });

TEST(PublishHostAddresses, OneProbeQuestionForANameAndTypeHoweverManyRecords) {
  Publisher p;
  p.unique_a(kHost, {10, 0, 0, 5});
  p.unique_a(kHost, {10, 0, 0, 6});
  p.run_until_us(100'000);
  ASSERT_FALSE(p.sent().empty());
  const Sent& probe = p.sent().front();
  EXPECT_EQ(probe.questions.size(), 1u);
  EXPECT_EQ(probe.authority.size(), 2u) << "both records it means to hold";
}

// --- two hosts probing at the same moment ---------------------------------

// RFC 6762 section 8.2: two hosts, each with an engine, start probing for the
// same instance name at about the same moment; each hears the other's
// datagrams. The one whose records are lexicographically later keeps the
// name; the other gives it up once, as its owner renames on the first
// conflict reported.
struct TieBreakCase {
  const char* what;
  const char* host_a;  // the SRV target each host probes with
  const char* txt_a;
  const char* host_b;
  const char* txt_b;
  std::int64_t b_starts;  // after A
  bool a_wins;
};
void PrintTo(const TieBreakCase& c, std::ostream* os) { *os << c.what; }

class PublishTieBreak : public testing::TestWithParam<TieBreakCase> {};

TEST_P(PublishTieBreak, TheLaterDataKeepsTheNameAndTheOtherGivesItUpOnce) {
  const TieBreakCase& c = GetParam();
  struct Host {
    Publisher p;
    std::uint32_t ip;
    std::vector<Pmdnsdr> records;
    std::size_t delivered = 0;  // of p.sent(), heard by the other
    bool gave_up = false;
  } a, b;
  a.ip = net_ip(10, 0, 0, 1);
  b.ip = net_ip(10, 0, 0, 2);
  const auto start = [](Host& h, const char* host, const char* txt) {
    h.records.push_back(h.p.unique_srv(kInstance, host, 631));
    h.records.push_back(h.p.unique_txt(kInstance, txt));
  };
  start(a, c.host_a, c.txt_a);
  b.p.at_us(c.b_starts);
  for (std::int64_t t = 0; t <= 4 * kSec; t += 10'000) {
    for (Host* h : {&a, &b}) {
      if (h == &b && t < c.b_starts) continue;
      if (h == &b && b.records.empty()) start(b, c.host_b, c.txt_b);
      h->p.run_until_us(t);
    }
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      for (; from->delivered < from->p.sent().size(); ++from->delivered)
        if (!(to == &b && t < c.b_starts)) to->p.receive_bytes(from->p.sent()[from->delivered].bytes, from->ip);
    }
    // The owner gives a name up on its first conflict, as a registration does.
    for (Host* h : {&a, &b}) {
      const auto& results = h->p.results();
      if (h->gave_up || std::none_of(results.begin(), results.end(), [](const Result& r) { return r.res == 0; }))
        continue;
      for (Pmdnsdr r : h->records) engine_withdraw(h->p.d(), r, false);
      h->gave_up = true;
    }
  }
  Host& winner = c.a_wins ? a : b;
  Host& loser = c.a_wins ? b : a;
  EXPECT_FALSE(winner.gave_up);
  for (const Result& r : winner.p.results()) EXPECT_EQ(r.res, 1) << "the winner sees no conflict";
  EXPECT_EQ(winner.p.results().size(), 2u) << "SRV and TXT pass";
  EXPECT_TRUE(loser.gave_up);
  ASSERT_FALSE(loser.p.results().empty());
  EXPECT_EQ(loser.p.results().front().res, 0) << "the loser never passes before it gives up";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, PublishTieBreak,
    testing::Values(
        // Targets of one length: the first byte that differs decides.
        TieBreakCase{"at once, A's later target wins", "b-host.local.", "a=1", "a-host.local.", "a=1", 0, true},
        TieBreakCase{"at once, B's later target wins", "a-host.local.", "a=1", "b-host.local.", "a=1", 0, false},
        TieBreakCase{"B starts later and loses", "b-host.local.", "a=1", "a-host.local.", "a=1", 100'000, true},
        TieBreakCase{"B starts later and still wins", "a-host.local.", "a=1", "b-host.local.", "a=1", 100'000, false},
        TieBreakCase{"B starts as A's probes end and loses", "b-host.local.", "a=1", "a-host.local.", "a=1", 600'000,
                     true},
        TieBreakCase{"B starts after A passed: the name is A's whatever the data", "a-host.local.", "a=1",
                     "b-host.local.", "a=1", 800'000, true},
        // Section 8.2.1: records in sorted order, TXT (16) before SRV (33).
        TieBreakCase{"same target, the later TXT wins", "host.local.", "b=2", "host.local.", "a=1", 0, true},
        TieBreakCase{"same target, B's later TXT wins", "host.local.", "a=1", "host.local.", "b=2", 40'000, false}),
    [](const auto& info) { return case_name(info.param.what); });

// --- goodbyes -------------------------------------------------------------

struct GoodbyeCase {
  const char* what;
  std::int64_t shutdown_at;
  Texts goodbyes;
};
void PrintTo(const GoodbyeCase& c, std::ostream* os) { *os << c.what; }

class PublishGoodbye : public testing::TestWithParam<GoodbyeCase> {};

// A shared PTR and the meta PTR that never says goodbye are announced from
// 0 s, a unique SRV from 0.75 s.
TEST_P(PublishGoodbye, SaysGoodbyeForWhatWentOutAndThenNothing) {
  const GoodbyeCase& c = GetParam();
  Publisher p;
  p.shared_ptr(kType, kInstance);
  p.shared_ptr(kMeta, kType, 1);
  p.unique_srv(kInstance, kHost, 631);
  Listener l;
  engine_query(p.d(), "_http._tcp.local.", 12, &Listener::answer, &l);
  p.run_until_us(c.shutdown_at);
  engine_shutdown(p.d());
  // The owner's final loop, and then whatever would have fallen due later.
  p.send_all();
  engine_shutdown(p.d());  // goodbyes are said once
  p.at_us(30 * kSec);
  p.send_all();
  const std::vector<Sent> after = p.sent_from(c.shutdown_at);
  Texts got;
  for (const Sent& s : after) {
    EXPECT_EQ(s.qr, 1) << "no question after the shutdown";
    EXPECT_TRUE(s.authority.empty());
    for (const Rr& r : s.answers) got.push_back(describe(r));
  }
  std::sort(got.begin(), got.end());
  Texts want = c.goodbyes;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_LE(after.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(When, PublishGoodbye,
                         testing::Values(GoodbyeCase{"after the announcements",
                                                     20 * kSec,
                                                     {describe(rr(kType, 12, 1, 0, kInstance)),
                                                      describe(rr(kInstance, 33, 0x8001, 0, "host.local.:631"))}},
                                         GoodbyeCase{"during the announcements only the goodbye",
                                                     1'500'000,
                                                     {describe(rr(kType, 12, 1, 0, kInstance)),
                                                      describe(rr(kInstance, 33, 0x8001, 0, "host.local.:631"))}},
                                         GoodbyeCase{"a record still probing was never announced",
                                                     300'000,
                                                     {describe(rr(kType, 12, 1, 0, kInstance))}}),
                         [](const auto& info) { return case_name(info.param.what); });

TEST(PublishGoodbye, PendingUnicastReplyGoesFirst) {
  Publisher p;
  p.shared_ptr(kType, kInstance);
  p.run_until_us(20 * kSec);
  p.on_link() = OnLink{kAsker, true};
  Incoming q;
  q.questions = {{kType, 12, 1}};
  p.receive(q, kAsker, 40000);
  engine_shutdown(p.d());
  const std::vector<Sent> out = p.send_all();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].ip, kAsker);
  EXPECT_EQ(out[1].ip, net_ip(224, 0, 0, 251));
  EXPECT_EQ(describe(out[1].answers), Texts{describe(rr(kType, 12, 1, 0, kInstance))});
}

// --- withdrawing one record -----------------------------------------------

// Every record datagrams carried for `name` from `from` on, in any section.
Texts carried(const Publisher& p, const std::string& name, std::int64_t from) {
  Texts out;
  for (const Sent& s : p.sent_from(from)) {
    for (const Question& q : s.questions)
      if (q.name == name) out.push_back("question " + q.name);
    for (const auto* section : {&s.answers, &s.authority})
      for (const Rr& r : *section)
        if (r.name == name) out.push_back(describe(r));
  }
  return out;
}

// Asks for one name and type from the group at `at`; the answers that follow.
Texts ask(Publisher& p, const std::string& name, std::uint16_t type, std::int64_t at) {
  p.run_until_us(at);
  Incoming q;
  q.questions = {{name, type, 1}};
  p.receive(q, kAsker, kMdns);
  p.run_until_us(at + kSec);
  Texts out;
  for (const Sent& s : p.sent_from(at))
    for (const Rr& r : s.answers) out.push_back(r.name);
  return out;
}

struct WithdrawCase {
  const char* what;
  const char* name;  // kType, kInstance or kMeta
  std::int64_t at;
  bool goodbye;
  Texts want;          // what went out for it from `at` on
  std::size_t passed;  // pubresult(1) reports in all
};
void PrintTo(const WithdrawCase& c, std::ostream* os) { *os << c.what; }

class PublishWithdraw : public testing::TestWithParam<WithdrawCase> {};

// A shared PTR, the meta PTR that never says goodbye and a unique SRV, as
// in the goodbye tests; one of them is withdrawn while the others go on.
TEST_P(PublishWithdraw, SaysGoodbyeOnceOrNothingAndTheOthersGoOn) {
  const WithdrawCase& c = GetParam();
  Publisher p;
  const std::map<std::string, Pmdnsdr> records = {{kType, p.shared_ptr(kType, kInstance)},
                                                  {kMeta, p.shared_ptr(kMeta, kType, 1)},
                                                  {kInstance, p.unique_srv(kInstance, kHost, 631)}};
  p.run_until_us(c.at);
  engine_withdraw(p.d(), records.at(c.name), c.goodbye);
  p.run_until_us(20 * kSec);
  EXPECT_EQ(carried(p, c.name, c.at), c.want);
  if (!c.want.empty()) {
    EXPECT_EQ(p.answered(c.name).back(), c.at) << "the goodbye goes out at once";
  }
  EXPECT_EQ(p.results().size(), c.passed);
  // It is no longer answered; the others are.
  std::int64_t at = 20 * kSec;
  for (const auto& [name, r] : records) {
    const Texts answers = ask(p, name, name == kInstance ? 33 : 12, at += 2 * kSec);
    EXPECT_EQ(answers.empty(), name == c.name) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, PublishWithdraw,
    testing::Values(
        WithdrawCase{"shared record after its announcements with goodbye",
                     kType,
                     10 * kSec,
                     true,
                     {describe(rr(kType, 12, 1, 0, kInstance))},
                     1},
        WithdrawCase{"shared record after its announcements without goodbye", kType, 10 * kSec, false, {}, 1},
        WithdrawCase{"unique record during its announcements: the goodbye and no more announcements",
                     kInstance,
                     1'500'000,
                     true,
                     {describe(rr(kInstance, 33, 0x8001, 0, "host.local.:631"))},
                     1},
        WithdrawCase{
            "unique record while probing: no more probes, no result, no goodbye", kInstance, 300'000, true, {}, 0},
        WithdrawCase{"a record that never says goodbye", kMeta, 10 * kSec, true, {}, 1}),
    [](const auto& info) { return case_name(info.param.what); });

TEST(PublishWithdraw, PendingUnicastReplyForItIsDropped) {
  Publisher p;
  Pmdnsdr r = p.shared_ptr(kType, kInstance);
  p.shared_ptr(kMeta, kType, 1);
  p.run_until_us(20 * kSec);
  p.on_link() = OnLink{kAsker, true};
  Incoming q;
  q.questions = {{kType, 12, 1}, {kMeta, 12, 1}};
  p.receive(q, kAsker, 40000);
  engine_withdraw(p.d(), r, true);
  p.run_until_us(21 * kSec);
  Texts direct, group;
  for (const Sent& s : p.sent_from(20 * kSec))
    for (const Rr& a : s.answers) (s.ip == kAsker ? direct : group).push_back(describe(a));
  EXPECT_EQ(direct, Texts{describe(rr(kMeta, 12, 1, 120, kType))}) << "the other record's reply still goes";
  EXPECT_EQ(group.front(), describe(rr(kType, 12, 1, 0, kInstance)));
}

// Two owners publishing the same address for one host: the one that leaves
// must not take the address out of other hosts' caches.
TEST(PublishWithdraw, NoGoodbyeWhileAnotherRecordHoldsTheSameData) {
  Publisher p;
  Pmdnsdr first = p.unique_a(kHost, {10, 0, 0, 5});
  Pmdnsdr second = p.unique_a(kHost, {10, 0, 0, 5});
  p.run_until_us(20 * kSec);
  engine_withdraw(p.d(), first, true);
  p.run_until_us(21 * kSec);
  EXPECT_TRUE(carried(p, kHost, 20 * kSec).empty());
  EXPECT_EQ(ask(p, kHost, 1, 22 * kSec), Texts{kHost});
  engine_withdraw(p.d(), second, true);
  p.run_until_us(30 * kSec);
  EXPECT_EQ(carried(p, kHost, 23 * kSec), Texts{describe(rr(kHost, 1, 0x8001, 0, "10 0 0 5"))});
}

TEST(PublishWithdraw, GoodbyeStillOwedAtShutdownIsSaidOnce) {
  Publisher p;
  Pmdnsdr r = p.shared_ptr(kType, kInstance);
  p.run_until_us(10 * kSec);
  engine_withdraw(p.d(), r, true);
  engine_shutdown(p.d());
  p.send_all();
  p.at_us(30 * kSec);
  p.send_all();
  EXPECT_EQ(carried(p, kType, 10 * kSec), Texts{describe(rr(kType, 12, 1, 0, kInstance))});
}

// A record waiting for its goodbye is out of the engine's sight: another
// host's different data for its name is no conflict of ours.
TEST(PublishWithdraw, WithdrawnRecordIsNeverReported) {
  Publisher p;
  Pmdnsdr r = p.unique_srv(kInstance, kHost, 631);
  p.run_until_us(10 * kSec);
  engine_withdraw(p.d(), r, true);
  p.receive(response_of({srv(kInstance, "other.local.", 631)}), kAsker, kMdns);
  EXPECT_EQ(p.results().size(), 1u);
  EXPECT_FALSE(engine_set_host(p.d(), nullptr, kHost));
}

// --- what the owner may pass ----------------------------------------------

TEST(PublishInput, RefusesWhatCouldNeverGoOut) {
  Publisher p;
  const std::string too_long = std::string(63, 'x') + "." + std::string(63, 'y') + "." + std::string(63, 'z') + "." +
                               std::string(63, 'w') + ".local.";
  for (const char* bad : {static_cast<const char*>(nullptr), "", ".", "a..local.", too_long.c_str()}) {
    EXPECT_EQ(engine_shared(p.d(), bad, 12, 120, 0), nullptr) << (bad ? bad : "null");
  }
  EXPECT_EQ(engine_unique(p.d(), (std::string(64, 'x') + ".local.").c_str(), 1, 120, nullptr, nullptr), nullptr);
  Pmdnsdr r = engine_shared(p.d(), kInstance, 16, 120, 0);
  ASSERT_NE(r, nullptr);
  const std::vector<std::uint8_t> big(4000, 1);
  struct {
    const std::uint8_t* data;
    std::int32_t length;
    bool ok;
  } raws[] = {{big.data(), -1, false},   {big.data(), 70000, false}, {nullptr, 5, false},
              {big.data(), 3990, false}, {big.data(), 3000, true},   {nullptr, 0, true}};
  for (const auto& c : raws) EXPECT_EQ(engine_set_raw(p.d(), r, c.data, c.length), c.ok) << c.length;
  EXPECT_FALSE(engine_set_host(p.d(), r, "a..b."));
  EXPECT_FALSE(engine_set_srv(nullptr, r, 0, 0, 1, kHost));
  EXPECT_FALSE(engine_set_host(p.d(), nullptr, kHost));
  engine_shutdown(p.d());
  EXPECT_FALSE(engine_set_host(p.d(), r, kHost)) << "nothing is announced after the goodbyes";
  EXPECT_EQ(engine_shared(p.d(), kType, 12, 120, 0), nullptr);
}

// A record as large as a datagram allows goes out alone, not dropped and not
// retried for ever.
TEST(PublishInput, RecordLargerThanTheFrameGoesOutAlone) {
  Publisher p;
  Pmdnsdr r = engine_shared(p.d(), kInstance, 16, 120, 0);
  const std::vector<std::uint8_t> data(3000, 'a');
  ASSERT_TRUE(engine_set_raw(p.d(), r, data.data(), 3000));
  p.shared_ptr(kType, kInstance);
  p.run_until_us(10 * kSec);
  EXPECT_EQ(p.answered(kInstance), (Micros{0, 2 * kSec, 4 * kSec, 6 * kSec}));
  EXPECT_EQ(p.answered(kType), (Micros{0, 2 * kSec, 4 * kSec, 6 * kSec}));
  for (const Sent& s : p.sent()) EXPECT_EQ(s.answers.size(), 1u);
}

}  // namespace
}  // namespace quorvel::test

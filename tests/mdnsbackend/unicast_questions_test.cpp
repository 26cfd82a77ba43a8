// The unicast questions on a hand-moved clock: one datagram per name and
// type whoever asks, the next server after a silence with the wait doubling
// each round, answers taken only from the server asked under the id sent,
// TCP after a truncated answer, what changed at each refresh, negative
// answers held as the zone's SOA says, and records that outlive their TTL
// unanswered.
#include "mdnsbackend/unicast_questions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dnswire/dns_types.h"
#include "dnswire/dns_update.h"
#include "dnswire/unicast_message.h"

namespace quorvel {
namespace {

using unicast::Record;

platform::SocketAddress Server(std::uint8_t last, std::uint16_t port = 53) {
  platform::SocketAddress a;
  a.ip.bytes = {10, 0, 0, last};
  a.port = dns::ToNetwork16(port);
  return a;
}

struct Heard {
  std::string what;  // "+target", "-target", "settled", "silent"
};

class Recorder : public UnicastListener {
 public:
  void OnRecord(const Record& record, bool add) override {
    const auto name = unicast::NameData(record);
    heard.push_back((add ? "+" : "-") + (name ? *name : record.name));
  }
  void OnSettled(const std::string&, std::uint16_t, bool answered) override {
    heard.push_back(answered ? "settled" : "silent");
  }
  std::vector<std::string> Take() { return std::exchange(heard, {}); }
  std::vector<std::string> heard;
};

// A response to `query` from its server: the question echoed, then PTR
// answers naming each target (TTL ttl), with an SOA in the authority
// section when soa_minimum is set.
std::vector<std::uint8_t> Response(const UnicastQuestions::Outgoing& query, std::vector<std::string> targets,
                                   std::uint32_t ttl = 60, std::uint16_t rcode = 0, bool truncated = false,
                                   int soa_minimum = -1) {
  const auto asked = unicast::ParseMessage(query.query.data(), query.query.size());
  unicast::Header h;
  h.id = query.id;
  h.response = true;
  h.truncated = truncated;
  h.rcode = rcode;
  std::vector<std::uint8_t> out;
  unicast::AppendHeader(out, h, 1, static_cast<std::uint16_t>(targets.size()), soa_minimum >= 0 ? 1 : 0, 0);
  unicast::AppendName(out, asked->questions[0].name);
  unicast::AppendU16(out, asked->questions[0].type);
  unicast::AppendU16(out, dns::kClassIN);
  for (const std::string& t : targets)
    unicast::AppendRecord(out, asked->questions[0].name, dns::kTypePTR, dns::kClassIN, ttl, *unicast::NameRdata(t));
  if (soa_minimum >= 0) {
    std::vector<std::uint8_t> soa = *unicast::NameRdata("ns.example.test.");
    unicast::AppendName(soa, "admin.example.test.");
    for (std::uint32_t v : {1u, 2u, 3u, 4u, static_cast<std::uint32_t>(soa_minimum)}) unicast::AppendU32(soa, v);
    unicast::AppendRecord(out, "example.test.", dns::kTypeSOA, dns::kClassIN, 3600, soa);
  }
  return out;
}

class UnicastQuestionsTest : public testing::Test {
 protected:
  UnicastQuestionsTest() : questions_(Policy(), [this] { return ++next_id_; }) {}

  static UnicastPolicy Policy() {
    UnicastPolicy p;
    p.servers = {Server(1), Server(2)};
    return p;
  }

  std::vector<UnicastQuestions::Outgoing> Due() { return questions_.TakeDue(now_); }
  void Deliver(const UnicastQuestions::Outgoing& q, const std::vector<std::uint8_t>& bytes, bool tcp = false) {
    questions_.Receive(bytes.data(), bytes.size(), q.to, tcp, now_);
  }

  std::int64_t now_ = 1'000'000;
  std::uint16_t next_id_ = 100;
  UnicastQuestions questions_;
  Recorder a_, b_;
};

const std::string kType = "_ipp._tcp.example.test.";

TEST_F(UnicastQuestionsTest, TriesEachServerWithDoublingWaitsAndSaysSilenceOnce) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  std::vector<std::pair<std::int64_t, std::uint8_t>> sent;  // when, to which server
  std::vector<std::pair<std::int64_t, std::string>> heard;
  const std::int64_t start = now_;
  for (; now_ - start < 20'000; now_ += 100) {
    for (const auto& out : Due()) sent.push_back({now_ - start, out.to.ip.bytes[3]});
    for (const std::string& h : a_.Take()) heard.push_back({now_ - start, h});
  }
  // Three rounds over both servers: 1 s, 1 s, 2 s, 2 s, 4 s, 4 s.
  const std::vector<std::pair<std::int64_t, std::uint8_t>> want = {{0, 1},    {1000, 2}, {2000, 1},
                                                                   {4000, 2}, {6000, 1}, {10000, 2}};
  EXPECT_EQ(sent, want);
  // Said once each server had its try, not again when the tries run out.
  EXPECT_EQ(heard, (std::vector<std::pair<std::int64_t, std::string>>{{2000, "silent"}}));
  // Asked again only after a while (the tries ended at 14 s).
  EXPECT_EQ(questions_.MsUntilDue(now_), 14'000 + UnicastQuestions::kFirstRetryAfterSilenceMs - (now_ - start));
}

TEST_F(UnicastQuestionsTest, OneDatagramForTwoListenersAndTheLateOneHearsWhatIsKnown) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  questions_.Ask(&b_, "_IPP._tcp.Example.TEST.", dns::kTypePTR, now_);  // the same name
  const auto out = Due();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].query.back(), 0);  // ends with the OPT record's empty data
  Deliver(out[0], Response(out[0], {"A._ipp._tcp.example.test."}));
  EXPECT_EQ(a_.Take(), (std::vector<std::string>{"+A._ipp._tcp.example.test.", "settled"}));
  EXPECT_EQ(b_.Take(), (std::vector<std::string>{"+A._ipp._tcp.example.test.", "settled"}));
  Recorder late;
  questions_.Ask(&late, kType, dns::kTypePTR, now_);
  EXPECT_TRUE(Due().empty());
  EXPECT_EQ(late.Take(), (std::vector<std::string>{"+A._ipp._tcp.example.test.", "settled"}));
}

TEST_F(UnicastQuestionsTest, AsksAgainWhenTheShortestTtlEndsAndTellsOnlyWhatChanged) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  auto out = Due();
  Deliver(out[0], Response(out[0], {"A._ipp._tcp.example.test.", "B._ipp._tcp.example.test."}, 5));
  a_.Take();
  EXPECT_EQ(questions_.MsUntilDue(now_), 5000);
  now_ += 4999;
  EXPECT_TRUE(Due().empty());
  now_ += 1;
  out = Due();
  ASSERT_EQ(out.size(), 1u);
  // Until the answer comes, what is held stays.
  now_ += 300;
  EXPECT_TRUE(Due().empty());
  EXPECT_TRUE(a_.heard.empty());
  Deliver(out[0], Response(out[0], {"B._ipp._tcp.example.test.", "C._ipp._tcp.example.test."}, 5));
  EXPECT_EQ(a_.Take(),
            (std::vector<std::string>{"-A._ipp._tcp.example.test.", "+C._ipp._tcp.example.test.", "settled"}));
}

struct ForeignCase {
  const char* what;
  bool other_server;
  bool other_id;
  const char* question;
};

class UnicastQuestionsForeign : public UnicastQuestionsTest, public testing::WithParamInterface<ForeignCase> {};

TEST_P(UnicastQuestionsForeign, AnswerIsIgnored) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  const auto out = Due();
  UnicastQuestions::Outgoing forged = out[0];
  if (GetParam().other_id) ++forged.id;
  if (GetParam().other_server) forged.to = Server(9);
  forged.query = *unicast::BuildQuery(forged.id, GetParam().question, dns::kTypePTR, dns::kClassIN, {});
  Deliver(forged, Response(forged, {"Forged._ipp._tcp.example.test."}));
  EXPECT_TRUE(a_.heard.empty()) << GetParam().what;
  // The genuine answer is still taken.
  Deliver(out[0], Response(out[0], {"A._ipp._tcp.example.test."}));
  EXPECT_EQ(a_.Take().front(), "+A._ipp._tcp.example.test.") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnicastQuestionsForeign,
                         testing::Values(ForeignCase{"another address", true, false, "_ipp._tcp.example.test."},
                                         ForeignCase{"another id", false, true, "_ipp._tcp.example.test."},
                                         ForeignCase{"another question", false, false, "_ipp._tcp.evil.test."}));

TEST_F(UnicastQuestionsTest, TruncatedAnswerIsAskedAgainByTcpOfTheSameServer) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  auto out = Due();
  Deliver(out[0], Response(out[0], {}, 60, 0, true));
  EXPECT_TRUE(a_.heard.empty());
  auto tcp = Due();
  ASSERT_EQ(tcp.size(), 1u);
  EXPECT_TRUE(tcp[0].tcp);
  EXPECT_EQ(tcp[0].to.ip, out[0].to.ip);
  // A late datagram does not count while TCP is asked.
  Deliver(out[0], Response(out[0], {"Udp._ipp._tcp.example.test."}));
  EXPECT_TRUE(a_.heard.empty());
  now_ += 3000;  // TCP keeps its own time: no datagram meanwhile
  EXPECT_TRUE(Due().empty());
  Deliver(tcp[0], Response(tcp[0], {"Big._ipp._tcp.example.test."}), true);
  EXPECT_EQ(a_.Take(), (std::vector<std::string>{"+Big._ipp._tcp.example.test.", "settled"}));
}

TEST_F(UnicastQuestionsTest, FailedTcpMovesOnToTheNextServer) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  auto out = Due();
  Deliver(out[0], Response(out[0], {}, 60, 0, true));
  auto tcp = Due();
  questions_.TcpFailed(tcp[0].id, now_);
  out = Due();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].tcp);
  EXPECT_EQ(out[0].to.ip.bytes[3], 2);
}

TEST_F(UnicastQuestionsTest, ServerFailureTriesTheNextAtOnceAndFormErrDropsEdns) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  auto out = Due();
  Deliver(out[0], Response(out[0], {}, 60, dns::kRcodeServFail));
  out = Due();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].to.ip.bytes[3], 2);
  EXPECT_EQ(out[0].query[11], 1);  // still with the OPT record
  Deliver(out[0], Response(out[0], {}, 60, dns::kRcodeFormErr));
  out = Due();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].query[11], 0);  // asked without it now
  // Servers that only fail are no answer: said once both had their try.
  EXPECT_EQ(a_.Take(), std::vector<std::string>{"silent"});
}

TEST_F(UnicastQuestionsTest, NegativeAnswerHoldsForTheSoaMinimum) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  auto out = Due();
  Deliver(out[0], Response(out[0], {}, 60, dns::kRcodeNxDomain, false, 7));
  EXPECT_EQ(a_.Take(), std::vector<std::string>{"settled"});
  EXPECT_EQ(questions_.MsUntilDue(now_), 7000);
}

TEST_F(UnicastQuestionsTest, RecordsOutlivingTheirTtlUnansweredGo) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  auto out = Due();
  Deliver(out[0], Response(out[0], {"A._ipp._tcp.example.test."}, 3));
  a_.Take();
  // Every later try goes unanswered: the record goes when the round ends.
  for (int step = 0; step < 300 && a_.heard.empty(); ++step) {
    Due();
    now_ += 100;
  }
  for (int step = 0; step < 300 && a_.heard.size() < 2; ++step) {
    Due();
    now_ += 100;
  }
  // Silence is said first; the record goes when the last try is over.
  EXPECT_EQ(a_.Take(), (std::vector<std::string>{"silent", "-A._ipp._tcp.example.test."}));
}

TEST_F(UnicastQuestionsTest, ForgottenListenerHearsNothingAndItsQuestionGoes) {
  questions_.Ask(&a_, kType, dns::kTypePTR, now_);
  const auto out = Due();
  questions_.Forget(&a_);
  EXPECT_TRUE(questions_.Empty());
  Deliver(out[0], Response(out[0], {"A._ipp._tcp.example.test."}));
  EXPECT_TRUE(a_.heard.empty());
  EXPECT_EQ(questions_.MsUntilDue(now_), -1);
}

TEST_F(UnicastQuestionsTest, FollowsAnAliasToTheRecordsAsked) {
  questions_.Ask(&a_, "printer.example.test.", dns::kTypeA, now_);
  const auto out = Due();
  unicast::Header h;
  h.id = out[0].id;
  h.response = true;
  std::vector<std::uint8_t> bytes;
  unicast::AppendHeader(bytes, h, 1, 2, 0, 0);
  unicast::AppendName(bytes, "printer.example.test.");
  unicast::AppendU16(bytes, dns::kTypeA);
  unicast::AppendU16(bytes, dns::kClassIN);
  unicast::AppendRecord(bytes, "printer.example.test.", dns::kTypeCNAME, dns::kClassIN, 60,
                        *unicast::NameRdata("box.example.test."));
  unicast::AppendRecord(bytes, "box.example.test.", dns::kTypeA, dns::kClassIN, 60, {10, 0, 0, 7});
  Deliver(out[0], bytes);
  EXPECT_EQ(a_.Take(), (std::vector<std::string>{"+box.example.test.", "settled"}));
}

}  // namespace
}  // namespace quorvel

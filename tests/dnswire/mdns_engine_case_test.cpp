// RFC 6762 section 16: names are the same whatever their ASCII case, in the
// cache, the queries and their known answers, the published records, probes
// and conflicts; what was heard keeps the case its sender gave it.
#include <gtest/gtest.h>

#include "dnswire/dns_name.h"
#include "mdns_publish_test_support.h"

namespace quorvel::test {
namespace {

constexpr const char* kType = "_ipp._tcp.local.";
constexpr const char* kTypeUpper = "_IPP._TCP.Local.";
constexpr const char* kInstance = "Printer._ipp._tcp.local.";
constexpr const char* kHost = "host.local.";
const std::uint32_t kAsker = net_ip(10, 0, 0, 7);

TEST(NameCase, SameNameFoldsAsciiLettersOnly) {
  struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"_ipp._tcp.local.", "_IPP._TCP.LOCAL.", true},
      {"My Printer._ipp._tcp.local.", "my printer._Ipp._tcp.local.", true},
      {"B\xC3\xBCro.local.", "b\xC3\xBCro.local.", true},
      {"B\xC3\xBCro.local.", "B\xC3\x9Cro.local.", false},  // bytes beyond ASCII as they are
      {"a.local.", "a.local", false},
      {"[.local.", "{.local.", false},  // 0x5B and 0x7B are no letters
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dns_name::SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(dns_name::SameName(std::string_view(c.a), std::string_view(c.b)), c.same) << c.a;
    EXPECT_EQ(dns_name::FoldedName(c.a) == dns_name::FoldedName(c.b), c.same) << c.a;
    if (c.same) {
      EXPECT_EQ(engine_hash(c.a), engine_hash(c.b)) << c.a << ": the same bucket";
    }
  }
  EXPECT_FALSE(dns_name::SameName(nullptr, nullptr));
}

// One record heard, then a query in another case: what the query is handed,
// and how it goes on.
struct LookUpCase {
  const char* what;
  Rec heard;
  const char* asked;
  std::uint16_t type;
};
void PrintTo(const LookUpCase& c, std::ostream* os) { *os << c.what; }

class CacheLookUpIgnoresCase : public testing::TestWithParam<LookUpCase> {};

TEST_P(CacheLookUpIgnoresCase, TheQueryGetsTheRecordSpeltAsHeard) {
  const LookUpCase& c = GetParam();
  EngineHarness h;
  h.receive({c.heard});
  Listener& l = h.listen(c.asked, c.type);
  h.send_all();
  ASSERT_EQ(l.events.size(), 1u) << "handed over with the first question";
  EXPECT_EQ(l.events[0].name, c.heard.name) << "the case its sender gave it";
  EXPECT_EQ(l.events[0].rdname, c.heard.target);
  // Heard again in yet another case: one record, refreshed.
  Rec again = c.heard;
  again.name = dns_name::FoldedName(again.name);
  h.receive({again});
  ASSERT_EQ(l.events.size(), 2u);
  EXPECT_EQ(l.events[1].add, 1);
  EXPECT_EQ(h.cached(c.heard.name), 1);
}

INSTANTIATE_TEST_SUITE_P(Records, CacheLookUpIgnoresCase,
                         testing::Values(LookUpCase{"upper_case_type_for_a_lower_case_browse",
                                                    ptr(kTypeUpper, "Upper Case._IPP._TCP.Local."), kType, 12},
                                         LookUpCase{"lower_case_type_for_an_upper_case_browse",
                                                    ptr(kType, "p._ipp._tcp.local."), kTypeUpper, 12},
                                         LookUpCase{"address_of_a_host_named_in_capitals",
                                                    a("MyPrinter.local.", 0x0A000001), "myprinter.local.", 1}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(CacheCase, AQueryInOtherCaseIsTheSameQuery) {
  EngineHarness h;
  h.listen(kType, 12);
  // As for the same spelling, the later callback takes the query over.
  Listener& latest = h.listen(kTypeUpper, 12);
  std::size_t queries = 0;
  for (PQuery q = h.d()->qlist; q; q = q->list) ++queries;
  EXPECT_EQ(queries, 1u);
  h.receive({ptr(kType, kInstance)});
  EXPECT_EQ(latest.events.size(), 1u);
}

// What a response does to records cached under the same name in another case.
struct ChangeCase {
  const char* what;
  std::vector<Rec> first, then;
  std::vector<std::int32_t> adds;  // every callback's AddRecord, in order
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }

class CacheChangesIgnoreCase : public testing::TestWithParam<ChangeCase> {};

TEST_P(CacheChangesIgnoreCase, TouchTheRecordsOfTheSameName) {
  const ChangeCase& c = GetParam();
  EngineHarness h;
  Listener& l = h.listen(kHost, 1);
  h.send_all();
  h.receive(c.first);
  h.run_until(5);
  h.receive(c.then);
  h.run_until(8);
  std::vector<std::int32_t> adds;
  for (const Event& e : l.events) adds.push_back(e.add);
  EXPECT_EQ(adds, c.adds);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, CacheChangesIgnoreCase,
    testing::Values(
        // RFC 6762 section 10.2: the set of the name and type is replaced.
        ChangeCase{"cache_flush_in_capitals_replaces_the_record",
                   {a(kHost, 1)},
                   {a("HOST.local.", 2, 120, kFlush)},
                   {1, 0, 1}},
        ChangeCase{"goodbye_in_capitals_removes_it", {a(kHost, 1)}, {a("Host.Local.", 1, 0)}, {1, 0}},
        ChangeCase{"same_data_in_capitals_refreshes", {a(kHost, 1)}, {a("HOST.LOCAL.", 1)}, {1, 1}}),
    [](const auto& info) { return std::string(info.param.what); });

// RFC 6762 section 7.1: a question lists what it holds whatever case it was
// heard in, and a responder takes a known answer in any case.
TEST(KnownAnswerCase, CachedRecordsInOtherCaseAreListed) {
  EngineHarness h;
  h.receive({ptr(kTypeUpper, "One._IPP._tcp.local."), ptr(kType, "two._ipp._tcp.local.")});
  h.listen(kType, 12);
  const auto sent = h.send_all();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].answers.size(), 2u);
}

TEST(KnownAnswerCase, KnownAnswerInOtherCaseSuppressesTheAnswer) {
  for (const bool upper : {false, true}) {
    Publisher p;
    p.shared_ptr(kType, kInstance);
    p.run_until_us(20 * kSec);
    Incoming q;
    q.questions = {{upper ? kTypeUpper : kType, 12, 1}};
    q.answers = {ptr(kTypeUpper, "PRINTER._IPP._TCP.LOCAL.")};
    p.receive(q, kAsker, 5353);
    p.run_until_us(25 * kSec);
    EXPECT_TRUE(p.sent_from(20 * kSec).empty()) << "asked in " << (upper ? "capitals" : "lower case");
  }
}

TEST(PublishCase, QuestionInOtherCaseIsAnsweredAsPublished) {
  Publisher p;
  p.unique_a(kHost, {10, 0, 0, 5});
  p.run_until_us(20 * kSec);
  Incoming q;
  q.questions = {{"HOST.LOCAL.", 1, 1}};
  p.receive(q, kAsker, 5353);
  p.run_until_us(21 * kSec);
  const auto sent = p.sent_from(20 * kSec);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].answers.size(), 1u);
  EXPECT_EQ(sent[0].answers[0].name, kHost);
}

// Probes and answers that name a record this host probes for, in another
// case: the same name, so they contest it or conflict with it.
TEST(PublishCase, ProbesAndAnswersInOtherCaseAreForTheSameName) {
  {
    Publisher p;
    p.unique_srv(kInstance, kHost, 631);
    p.run_until_us(100'000);
    Incoming probe;
    probe.questions = {{"PRINTER._IPP._TCP.LOCAL.", 255, 1}};
    probe.authority = {srv("printer._ipp._tcp.local.", "zzzz.local.", 631)};
    p.receive(probe, kAsker, 5353);
    p.run_until_us(kSec);
    EXPECT_TRUE(p.results().empty()) << "lost the tie-break: waits and probes again, nothing passed yet";
  }
  {
    Publisher p;
    p.unique_srv(kInstance, kHost, 631);
    p.run_until_us(100'000);
    Incoming answer;
    answer.response = true;
    answer.answers = {srv("printer._IPP._tcp.LOCAL.", "other.local.", 631)};
    p.receive(answer, kAsker, 5353);
    ASSERT_FALSE(p.results().empty());
    EXPECT_EQ(p.results().front().res, 0) << "another host holds the name";
  }
  {
    Publisher p;
    p.unique_srv(kInstance, kHost, 631);
    p.run_until_us(100'000);
    Incoming echo;  // our own probe, heard back in other case
    echo.questions = {{"PRINTER._ipp._tcp.local.", 33, 1}};
    echo.authority = {srv("PRINTER._ipp._tcp.local.", kHost, 631)};
    p.receive(echo, kAsker, 5353);
    p.run_until_us(kSec);
    ASSERT_EQ(p.results().size(), 1u);
    EXPECT_EQ(p.results()[0].res, 1);
    EXPECT_EQ(p.results()[0].us, 750'000);
  }
}

}  // namespace
}  // namespace quorvel::test

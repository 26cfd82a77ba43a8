// TXT record tables: storing pairs, walking them, the TXT data they make, and
// the check of TXT data a caller hands in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dnswire/txt_table.h"

namespace quorvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The table's TXT data, which it must give.
Bytes data_of(const keytable* t) {
  Bytes data;
  EXPECT_EQ(txt_from_keytable(t, data), 0);
  return data;
}

KeytablePtr table_of(const Pairs& pairs, std::int32_t size = 11) {
  KeytablePtr t(keytable_new(size));
  for (const auto& [k, v] : pairs) EXPECT_EQ(keytable_set(t.get(), k, v), KeytableSet::kStored) << k;
  return t;
}

void collect(const keytable*, std::string_view key, std::string_view value, void* arg) {
  static_cast<Pairs*>(arg)->emplace_back(key, value);
}

struct TxtCase {
  const char* what;
  Pairs pairs;
  std::int32_t size;
  Bytes want;  // with one pair, or one bucket, the order is known
};
void PrintTo(const TxtCase& c, std::ostream* os) { *os << c.what; }

class TxtFromTable : public testing::TestWithParam<TxtCase> {};

TEST_P(TxtFromTable, MakesTheRecordData) {
  const TxtCase& c = GetParam();
  KeytablePtr t = table_of(c.pairs, c.size);
  EXPECT_EQ(data_of(t.get()), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TxtFromTable,
    testing::Values(TxtCase{"empty table is one zero byte", {}, 11, {0}},
                    TxtCase{"empty value gives the bare key", {{"paper", ""}}, 11, bytes("\x05paper")},
                    TxtCase{"key and value", {{"rp", "queue"}}, 11, bytes("\x08rp=queue")},
                    TxtCase{"value bytes as they are", {{"b", std::string("\0=\xff", 3)}}, 11,
                            Bytes{5, 'b', '=', 0, '=', 0xff}},
                    TxtCase{"one bucket keeps the order of storing", {{"a", "1"}, {"bb", ""}, {"c", "3"}}, 1,
                            bytes("\x03" "a=1" "\x02" "bb" "\x03" "c=3")},
                    TxtCase{"same key in other case replaces", {{"Path", "/a"}, {"path", "/b"}}, 11,
                            bytes("\x07path=/b")},
                    TxtCase{"pair of exactly 255 bytes", {{"k", std::string(253, 'v')}}, 11,
                            [] {
                              Bytes b{255, 'k', '='};
                              b.insert(b.end(), 253, 'v');
                              return b;
                            }()}),
    [](const auto& info) {
      std::string s = info.param.what;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(TxtTable, WalkVisitsEveryPairOnceAndNothingOfEmptyBuckets) {
  KeytablePtr empty = table_of({});
  Pairs seen;
  keytable_walk(empty.get(), collect, &seen);
  EXPECT_TRUE(seen.empty());

  const Pairs pairs = {{"txtvers", "1"}, {"rp", "ipp/print"}, {"ty", "Laser"}, {"Color", "T"}, {"duplex", ""}};
  KeytablePtr t = table_of(pairs, 3);  // chains in every bucket
  keytable_walk(t.get(), collect, &seen);
  Pairs sorted_seen = seen, sorted_pairs = pairs;
  std::sort(sorted_seen.begin(), sorted_seen.end());
  std::sort(sorted_pairs.begin(), sorted_pairs.end());
  EXPECT_EQ(sorted_seen, sorted_pairs);

  // The data follows the walk's order.
  Bytes want;
  for (const auto& [k, v] : seen) {
    const std::string s = v.empty() ? k : k + "=" + v;
    want.push_back(static_cast<std::uint8_t>(s.size()));
    want.insert(want.end(), s.begin(), s.end());
  }
  EXPECT_EQ(data_of(t.get()), want);

  keytable_walk(nullptr, collect, &seen);
  keytable_walk(t.get(), nullptr, &seen);
  keytable_free(nullptr);
  Bytes none{1};
  EXPECT_EQ(txt_from_keytable(nullptr, none), kTxtBadParam);
  EXPECT_TRUE(none.empty());
}

TEST(TxtTable, RefusesPairsNoRecordCanHold) {
  struct {
    const char* what;
    std::string key, value;
    KeytableSet want;
  } cases[] = {
      {"255 bytes fit one length byte", "k", std::string(253, 'v'), KeytableSet::kStored},
      {"256 bytes do not", "k", std::string(254, 'v'), KeytableSet::kTooLong},
      {"a bare key of 256 bytes", std::string(256, 'k'), "", KeytableSet::kTooLong},
      {"empty key", "", "v", KeytableSet::kBadKey},
      {"key holding =", "a=b", "v", KeytableSet::kBadKey},
      {"key with a control byte", "a\tb", "v", KeytableSet::kBadKey},
      {"key beyond US-ASCII", "cl\xc3\xa9", "v", KeytableSet::kBadKey},
  };
  for (const auto& c : cases) {
    KeytablePtr t(keytable_new(11));
    EXPECT_EQ(keytable_set(t.get(), c.key, c.value), c.want) << c.what;
    const Bytes data = data_of(t.get());
    if (c.want == KeytableSet::kStored) {
      EXPECT_EQ(data.size(), 256u) << c.what;
    } else {
      EXPECT_EQ(data, Bytes{0}) << c.what << ": nothing is stored, not even a part";
    }
  }
  EXPECT_EQ(keytable_set(nullptr, "k", "v"), KeytableSet::kNoTable);
}

// A string of 255 bytes, "kNNN=" and 250 value bytes, 256 bytes with its length byte.
std::string longest_key(int n) {
  char key[8];
  std::snprintf(key, sizeof key, "k%03d", n);
  return key;
}
const std::string kLongestValue(250, 'v');

// RDATA carries its length in 16 bits (RFC 1035 section 3.2.1): 255 such
// strings make 65,280 bytes, a 256th would make 65,536.
TEST(TxtTable, RefusesThePairThatWouldPassTheLongestRecord) {
  KeytablePtr t(keytable_new(11));
  for (int n = 0; n < 255; ++n) ASSERT_EQ(keytable_set(t.get(), longest_key(n), kLongestValue), KeytableSet::kStored);
  EXPECT_EQ(keytable_set(t.get(), longest_key(255), kLongestValue), KeytableSet::kRecordTooLong);
  EXPECT_EQ(data_of(t.get()).size(), 65280u) << "the refused pair left nothing behind";

  // What is left fills the record exactly: a string of 254 bytes and its length byte.
  EXPECT_EQ(keytable_set(t.get(), "last", std::string(249, 'x')), KeytableSet::kStored);
  EXPECT_EQ(data_of(t.get()).size(), 65535u);
  EXPECT_EQ(keytable_set(t.get(), "x", ""), KeytableSet::kRecordTooLong) << "a bare key takes two bytes";
  // A stored pair is weighed without its old value.
  EXPECT_EQ(keytable_set(t.get(), "LAST", std::string(250, 'x')), KeytableSet::kRecordTooLong);
  EXPECT_EQ(keytable_set(t.get(), "LAST", std::string(248, 'x')), KeytableSet::kStored);
  EXPECT_EQ(data_of(t.get()).size(), 65534u);
  EXPECT_EQ(keytable_set(t.get(), "x", ""), KeytableSet::kRecordTooLong) << "one byte free, a string takes two";
}

TEST(TxtTable, TableFilledPastTheLongestRecordByHandGivesNoData) {
  KeytablePtr t(keytable_new(1));
  keynode* node = &t->buckets[0];
  for (int n = 0; n < 256; ++n) {
    if (n != 0) {
      node->next = std::make_unique<keynode>();
      node = node->next.get();
    }
    node->key = longest_key(n);
    node->value = kLongestValue;
  }
  Bytes data{1, 2, 3};
  EXPECT_EQ(txt_from_keytable(t.get(), data), kTxtBadParam);
  EXPECT_TRUE(data.empty());
}

TEST(TxtData, LengthBytesMustStayWithinTheData) {
  struct {
    const char* what;
    Bytes data;
    bool valid;
  } cases[] = {
      {"no data", {}, true},
      {"the empty record", {0}, true},
      {"one string", bytes("\x03" "a=1"), true},
      {"two strings and an empty one", Bytes{3, 'a', '=', '1', 1, 'b', 0}, true},
      {"length runs one byte past the end", bytes("\x04" "a=1"), false},
      {"second length runs past the end", bytes("\x01" "a" "\x02" "b"), false},
      {"length byte is the last byte", bytes("\x01" "a" "\x05"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(txt_data_valid(c.data.data(), c.data.size()), c.valid) << c.what;
  EXPECT_FALSE(txt_data_valid(nullptr, 3));
  EXPECT_TRUE(txt_data_valid(nullptr, 0));
  const Bytes too_big(65536, 0);
  EXPECT_FALSE(txt_data_valid(too_big.data(), too_big.size())) << "no record data is that long";
}

}  // namespace
}  // namespace quorvel

// TXT record tables: storing pairs, walking them, the TXT data they make, and
// the check of TXT data a caller hands in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dnswire/txt_table.h"

namespace quorvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Value = std::optional<std::string>;
using Pairs = std::vector<std::pair<std::string, Value>>;
// Builds tables from lists of pairs, reads them back as TXT data or through keytable_walk, and
// compares bytes, order and result codes. An attribute without a value is carried as nullopt and
// stays distinct from an empty string all the way through. The size tests work at the edges of two
// limits, 255 bytes for one string and 65,535 for the whole record. The last tests need no table:
// they check raw TXT data and the arguments of a registration.
constexpr std::nullopt_t kBare = std::nullopt;  // a boolean attribute

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The table's TXT data, which it must give.
Bytes data_of(const keytable* t) {
  Bytes data;
  // A failure here does not stop the test, so the caller still gets whatever data was left and
  // goes on to its own comparison.
  EXPECT_EQ(txt_from_keytable(t, data), 0);
  return data;
}

// size is the number of buckets; a small one forces pairs to share a chain. Each pair must be
// stored, so lists with refused pairs cannot go through here.
KeytablePtr table_of(const Pairs& pairs, std::int32_t size = 11) {
  KeytablePtr t(keytable_new(size));
  for (const auto& [k, v] : pairs)
    EXPECT_EQ(keytable_set(t.get(), k, v ? TxtValue(*v) : std::nullopt), KeytableSet::kStored) << k;
  return t;
}

// Callback for keytable_walk; arg must point to a Pairs. Key and value are copied into strings, so
// the result stays usable after the table is gone.
void collect(const keytable*, std::string_view key, TxtValue value, void* arg) {
  static_cast<Pairs*>(arg)->emplace_back(key, value ? Value(*value) : std::nullopt);
}

struct TxtCase {
  const char* what;
  Pairs pairs;
  std::int32_t size;
  Bytes want;
};
void PrintTo(const TxtCase& c, std::ostream* os) { *os << c.what; }

class TxtFromTable : public testing::TestWithParam<TxtCase> {};

TEST_P(TxtFromTable, MakesTheRecordData) {
  const TxtCase& c = GetParam();
  KeytablePtr t = table_of(c.pairs, c.size);
  EXPECT_EQ(data_of(t.get()), c.want);
}

// Some literals are split after the length byte because a hex escape takes in every hex digit that
// follows: "\x03a" would be read as the single byte 0x3a. The rows with 1 and 3 buckets expect the
// same rule, order of storing, so the output must not depend on how keys are spread over buckets.
INSTANTIATE_TEST_SUITE_P(
    Tables, TxtFromTable,
    testing::Values(
        TxtCase{"empty table is one zero byte", {}, 11, {0}},
        TxtCase{"boolean attribute gives the bare key", {{"paper", kBare}}, 11, bytes("\x05paper")},
        // RFC 6763 section 6.4: "key=" is an empty value, not the boolean "key".
        TxtCase{"empty value keeps its equals sign", {{"note", ""}}, 11, bytes("\x05note=")},
        TxtCase{"key and value", {{"rp", "queue"}}, 11, bytes("\x08rp=queue")},
        TxtCase{"value bytes as they are", {{"b", std::string("\0=\xff", 3)}}, 11, Bytes{5, 'b', '=', 0, '=', 0xff}},
        TxtCase{"one bucket keeps the order of storing",
                {{"a", "1"}, {"bb", kBare}, {"c", "3"}},
                1,
                bytes("\x03"
                      "a=1"
                      "\x02"
                      "bb"
                      "\x03"
                      "c=3")},
        TxtCase{
            "many buckets keep the order of storing, txtvers first",
            {{"txtvers", "1"}, {"rp", "ipp/print"}, {"ty", "Laser"}, {"Color", "T"}, {"duplex", kBare}, {"note", ""}},
            3,
            bytes("\x09txtvers=1"
                  "\x0crp=ipp/print"
                  "\x08ty=Laser"
                  "\x07"
                  "Color=T"
                  "\x06"
                  "duplex"
                  "\x05note=")},
        TxtCase{"same key in other case replaces and keeps its place",
                {{"Path", "/a"}, {"q", "1"}, {"path", "/b"}},
                11,
                bytes("\x07path=/b"
                      "\x03q=1")},
        TxtCase{"a value replaced by none becomes the bare key", {{"k", "v"}, {"K", kBare}}, 11, bytes("\x01K")},
        TxtCase{"pair of exactly 255 bytes",
                {{"k", std::string(253, 'v')}},
                11,
                [] {
                  // 255 is the length byte: one for the key, one for the equals sign and 253 for
                  // the value.
                  Bytes b{255, 'k', '='};
                  b.insert(b.end(), 253, 'v');
                  return b;
                }()}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in test names, so "key and value"
      // becomes "key_and_value". The texts must stay different from each other after this, as
      // duplicate names are rejected.
      std::string s = info.param.what;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(TxtTable, WalkVisitsEveryPairOnceInTheOrderStoredAndNothingOfEmptyBuckets) {
  KeytablePtr empty = table_of({});
  Pairs seen;
  keytable_walk(empty.get(), collect, &seen);
  EXPECT_TRUE(seen.empty());

  const Pairs pairs = {{"txtvers", "1"}, {"rp", "ipp/print"}, {"ty", "Laser"},
                       {"Color", "T"},   {"duplex", kBare},   {"note", ""}};
  KeytablePtr t = table_of(pairs, 3);  // chains in every bucket
  keytable_walk(t.get(), collect, &seen);
  EXPECT_EQ(seen, pairs);

  // Without a table or a callback the walk must do nothing, and freeing null must be harmless;
  // reaching the next line is the check.
  keytable_walk(nullptr, collect, &seen);
  keytable_walk(t.get(), nullptr, &seen);
  keytable_free(nullptr);
  // Starts with one byte so that the empty result proves the failed call cleared it.
  Bytes none{1};
  EXPECT_EQ(txt_from_keytable(nullptr, none), kTxtBadParam);
  EXPECT_TRUE(none.empty());
}

TEST(TxtTable, RefusesPairsNoRecordCanHold) {
  struct {
    const char* what;
    std::string key;
    Value value;
    KeytableSet want;
  } cases[] = {
      {"255 bytes fit one length byte", "k", std::string(253, 'v'), KeytableSet::kStored},
      {"256 bytes do not", "k", std::string(254, 'v'), KeytableSet::kTooLong},
      {"a bare key of 256 bytes", std::string(256, 'k'), kBare, KeytableSet::kTooLong},
      {"a key of 254 bytes and an empty value", std::string(254, 'k'), "", KeytableSet::kStored},
      {"a key of 255 bytes and an empty value", std::string(255, 'k'), "", KeytableSet::kTooLong},
      {"empty key", "", "v", KeytableSet::kBadKey},
      {"key holding =", "a=b", "v", KeytableSet::kBadKey},
      {"key with a control byte", "a\tb", "v", KeytableSet::kBadKey},
      {"key beyond US-ASCII", "cl\xc3\xa9", "v", KeytableSet::kBadKey},
  };
  for (const auto& c : cases) {
    // A new table for each row, so that data holds this row's pair or nothing.
    KeytablePtr t(keytable_new(11));
    EXPECT_EQ(keytable_set(t.get(), c.key, c.value ? TxtValue(*c.value) : std::nullopt), c.want) << c.what;
    const Bytes data = data_of(t.get());
    if (c.want == KeytableSet::kStored) {
      // Each stored row is chosen to make a string of exactly 255 bytes, 256 with its length byte.
      // A shorter pair added to the table would fail here.
      EXPECT_EQ(data.size(), 256u) << c.what;
    } else {
      EXPECT_EQ(data, Bytes{0}) << c.what << ": nothing is stored, not even a part";
    }
  }
  EXPECT_EQ(keytable_set(nullptr, "k", "v"), KeytableSet::kNoTable);
}

// A string of 255 bytes, "kNNN=" and 250 value bytes, 256 bytes with its length byte.
std::string longest_key(int n) {
  // Three digits keep the key at four characters for n up to 999, which the sizes below depend on;
  // with the closing zero it takes five of the eight bytes.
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
  // Number 255 is the 256th pair, as counting starts at 0.
  EXPECT_EQ(keytable_set(t.get(), longest_key(255), kLongestValue), KeytableSet::kRecordTooLong);
  EXPECT_EQ(data_of(t.get()).size(), 65280u) << "the refused pair left nothing behind";

  // What is left fills the record exactly: a string of 254 bytes and its length byte.
  EXPECT_EQ(keytable_set(t.get(), "last", std::string(249, 'x')), KeytableSet::kStored);
  // "last=" and 249 bytes make 254, and the length byte makes 255: 65,280 + 255 = 65,535.
  EXPECT_EQ(data_of(t.get()).size(), 65535u);
  EXPECT_EQ(keytable_set(t.get(), "x", std::nullopt), KeytableSet::kRecordTooLong) << "a bare key takes two bytes";
  // A stored pair is weighed without its old value.
  EXPECT_EQ(keytable_set(t.get(), "LAST", std::string(250, 'x')), KeytableSet::kRecordTooLong);
  // "LAST" replaces "last", whose 255 bytes are taken off first: 65,280 + 1 + 5 + 248 = 65,534.
  // With 250 value bytes, as above, the sum would be 65,536.
  EXPECT_EQ(keytable_set(t.get(), "LAST", std::string(248, 'x')), KeytableSet::kStored);
  EXPECT_EQ(data_of(t.get()).size(), 65534u);
  EXPECT_EQ(keytable_set(t.get(), "x", std::nullopt), KeytableSet::kRecordTooLong)
      << "one byte free, a string takes two";
}

TEST(TxtTable, TableFilledPastTheLongestRecordByHandGivesNoData) {
  KeytablePtr t(keytable_new(1));
  // Writes the nodes directly, because keytable_set would refuse the last pair. The head node lies
  // in the bucket array itself, and each further one is owned by the next pointer before it.
  keynode* node = &t->buckets[0];
  for (int n = 0; n < 256; ++n) {
    if (n != 0) {
      node->next = std::make_unique<keynode>();
      node = node->next.get();
    }
    node->key = longest_key(n);
    node->value = kLongestValue;
  }
  // Filled beforehand, to show that a refusal empties the output. The 256 strings of 256 bytes
  // come to 65,536, one more than a record can hold.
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
      {"one string",
       bytes("\x03"
             "a=1"),
       true},
      {"two strings and an empty one", Bytes{3, 'a', '=', '1', 1, 'b', 0}, true},
      {"length runs one byte past the end",
       bytes("\x04"
             "a=1"),
       false},
      {"second length runs past the end",
       bytes("\x01"
             "a"
             "\x02"
             "b"),
       false},
      {"length byte is the last byte",
       bytes("\x01"
             "a"
             "\x05"),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(txt_data_valid(c.data.data(), c.data.size()), c.valid) << c.what;
  // A null pointer is accepted only together with a length of zero.
  EXPECT_FALSE(txt_data_valid(nullptr, 3));
  EXPECT_TRUE(txt_data_valid(nullptr, 0));
  // Each zero byte is a well-formed empty string, so only the total length can refuse this data.
  const Bytes too_big(65536, 0);
  EXPECT_FALSE(txt_data_valid(too_big.data(), too_big.size())) << "no record data is that long";
}

TEST(RegistrationArguments, EachMissingPieceRefuses) {
  const Bytes txt = bytes(
      "\x03"
      "a=1");
  // The arguments hold plain pointers into txt, which therefore has to outlive them.
  const RegistrationArguments good{true, "Printer", "_ipp._tcp", false, false, txt.data(), txt.size()};
  EXPECT_TRUE(registration_arguments_valid(good));
  // Leaving out the TXT data is allowed, as the one valid row shows, so null and 0 are not what
  // refuses the others. In the last row the length byte says 3, but only two bytes follow it.
  struct {
    const char* what;
    RegistrationArguments args;
    bool valid;
  } cases[] = {
      {"no place for the reference", {false, "Printer", "_ipp._tcp", false, false, nullptr, 0}, false},
      {"no name", {true, nullptr, "_ipp._tcp", false, false, nullptr, 0}, false},
      {"an empty name", {true, "", "_ipp._tcp", false, false, nullptr, 0}, false},
      {"no type", {true, "Printer", nullptr, false, false, nullptr, 0}, false},
      {"an empty type", {true, "Printer", "", false, false, nullptr, 0}, false},
      {"no renaming without a reply", {true, "Printer", "_ipp._tcp", true, false, nullptr, 0}, false},
      {"no renaming with a reply", {true, "Printer", "_ipp._tcp", true, true, nullptr, 0}, true},
      {"a length without data", {true, "Printer", "_ipp._tcp", false, false, nullptr, 3}, false},
      {"a string past the data", {true, "Printer", "_ipp._tcp", false, false, txt.data(), txt.size() - 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(registration_arguments_valid(c.args), c.valid) << c.what;
}

}  // namespace
}  // namespace quorvel

/*
 * Checks the text layers under the service table: code page 1252 to UTF-8 and back, the UTF-8
 * reader and writer, and comparison without regard to case. Malformed input is followed through
 * all of them, because one bad byte must neither stall a loop nor make two orderings disagree.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <tuple>

#include "browse/case_fold.h"
#include "browse/code_page_1252.h"
#include "platform/utf8_text.h"

namespace quorvel::text {
namespace {

// Lets the tests pass text where the decoder wants a span of bytes. The length comes from the
// view, so a zero byte is decoded too.
std::string Decode(std::string_view bytes) {
  return DecodeCodePage1252(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// Every byte needs a character of its own for this to hold, including those the code page leaves
// undefined; otherwise rewriting a listing could change it.
TEST(CodePage1252, EveryByteSurvivesDecodeAndEncode) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    EXPECT_EQ(EncodeCodePage1252(Decode(byte)), byte) << "byte " << value;
  }
}

struct CodePageCase {
  const char* bytes;
  const char* utf8;
};

class CodePage1252Decoding : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePage1252Decoding, MapsToTheWindowsCharacter) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().utf8); }

// Bytes 0x80 to 0x9F are where this code page differs from Latin-1; from 0xA0 up, a byte and its
// code point have the same number.
INSTANTIATE_TEST_SUITE_P(Bytes, CodePage1252Decoding,
                         ::testing::Values(CodePageCase{"\x85", "\u2026"},  // the ellipsis of cut descriptions
                                           CodePageCase{"\x80", "\u20ac"},  // euro sign, not a C1 control
                                           CodePageCase{"\x99", "\u2122"},  // trade mark
                                           CodePageCase{"\x9f", "\u0178"},
                                           CodePageCase{"\x81", "\u0081"},  // undefined: its own value
                                           CodePageCase{"\xe4", "\u00e4"},  // Latin-1 half
                                           CodePageCase{"a=b\r\n", "a=b\r\n"}));

struct EncodeCase {
  const char* utf8;
  const char* bytes;
};

class CodePage1252Encoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(CodePage1252Encoding, FallsBackToQuestionMarkForOutsideCharacters) {
  EXPECT_EQ(EncodeCodePage1252(GetParam().utf8), GetParam().bytes);
}

// One "?" stands for each step of the UTF-8 reader. The valid four-byte emoji is one step and
// gives one, while a truncated or overlong pair is refused byte by byte and gives two.
INSTANTIATE_TEST_SUITE_P(Texts, CodePage1252Encoding,
                         ::testing::Values(EncodeCase{"x\u2026", "x\x85"}, EncodeCase{"\u4e2d", "?"},  // CJK
                                           EncodeCase{"\U0001F600", "?"},   // outside the BMP
                                           EncodeCase{"\xff", "?"},         // malformed UTF-8
                                           EncodeCase{"\xe2\x80", "??"},    // truncated sequence
                                           EncodeCase{"\xc0\xaf", "??"}));  // overlong "/"

TEST(Utf8Text, MalformedInputAdvancesAndEnds) {
  // Each case must be consumed in at most one step per byte.
  for (const std::string_view text : {"\xf4\x90\x80\x80", "\xed\xa0\x80", "\xf0\x9f", "\x80\x80", "\xfe"}) {
    std::size_t pos = 0;
    std::size_t steps = 0;
    // The step limit ends the loop if pos ever stands still, so a reader that does not advance
    // fails the check below instead of hanging the run.
    while (pos < text.size() && steps <= text.size()) {
      EXPECT_EQ(NextCodePoint(text, pos), kReplacementCharacter);
      ++steps;
    }
    // pos must land exactly on the end; a truncated sequence such as "\xf0\x9f" must not push it
    // past.
    EXPECT_EQ(pos, text.size());
  }
}

// The values sit on both sides of each change in encoded length: 0x7F/0x80, 0x7FF/0x800 and
// 0xFFFF/0x10000, plus the two ends of the range.
TEST(Utf8Text, AppendRoundTripsScalarsAndReplacesSurrogates) {
  for (const char32_t code : {U'\0', U'\x7f', U'\x80', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
    std::string out;
    AppendUtf8(out, code);
    std::size_t pos = 0;
    EXPECT_EQ(NextCodePoint(out, pos), code);
    EXPECT_EQ(pos, out.size());
  }
  std::string out;
  // A surrogate and a value just past U+10FFFF are not scalars. Each adds one replacement
  // character behind what is already in the string.
  AppendUtf8(out, 0xD800);
  AppendUtf8(out, 0x110000);
  EXPECT_EQ(out, "\ufffd\ufffd");
}

struct CompareCase {
  const char* a;
  const char* b;
  // Expected sign of comparing a with b: -1, 0 or 1.
  int sign;
};

class CaseInsensitiveOrder : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CaseInsensitiveOrder, AgreesWithFoldedBytes) {
  // Reduces a result to its sign, as the size of a comparison's result carries no meaning.
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  const auto& c = GetParam();
  EXPECT_EQ(sign(CompareIgnoreCase(c.a, c.b)), c.sign);
  EXPECT_EQ(sign(CompareIgnoreCase(c.b, c.a)), -c.sign);
  // Folding first and comparing bytes has to give the same order as the direct comparison, so that
  // folded keys and sorted lines can be used together.
  EXPECT_EQ(sign(FoldCase(c.a).compare(FoldCase(c.b))), c.sign);
}

// "a_b" before "aB" shows that folding goes to lower case: "_" is 0x5F, below "b" (0x62) but above
// "B" (0x42). The multiplication and division signs are 0x20 apart like Latin-1 letter pairs, yet
// must not fold together.
INSTANTIATE_TEST_SUITE_P(Pairs, CaseInsensitiveOrder,
                         ::testing::Values(CompareCase{"IPP", "ipp", 0},
                                           CompareCase{"airplay=Apple Airplay", "airplay=Protocol for streaming", -1},
                                           CompareCase{"gds_db=gds_db", "gds_db=InterBase", -1},
                                           CompareCase{"ipp", "ipps", -1},              // prefix first
                                           CompareCase{"a_b", "aB", -1},                // "_" before letters
                                           CompareCase{"\u00c4RGER", "\u00e4rger", 0},  // Latin-1
                                           CompareCase{"\u0178", "\u00ff", 0},  // Y with diaeresis pairs across blocks
                                           CompareCase{"\u0150", "\u0151", 0},  // Latin Extended-A
                                           CompareCase{"\u0394\u0418", "\u03b4\u0438", 0},  // Greek, Cyrillic
                                           CompareCase{"\u00d7", "\u00f7", -1},             // signs, not letters
                                           CompareCase{"", "a", -1},
                                           CompareCase{"\xff", "\xfe", 0}));  // both malformed

}  // namespace
}  // namespace quorvel::text

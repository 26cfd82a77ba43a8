/*
 * Checks how command-line arguments become a back-end mode and a quit request. ForcedMode and
 * ForcedModeIsNotANumber read the same argument, the first one containing "FORCE=", and each row
 * compares both, because mode 0 alone does not tell an absent parameter from an unreadable one.
 * IsForcedModeParameter answers for a single argument whether it holds that tag, whatever its
 * value. HasQuitSwitch is independent of the mode and has a table of its own.
 */
#include "startup/forced_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  // The low 16 bits of a signed 32-bit number: 70000 - 65536 = 4464, and -1 gives 65535. A number
  // outside 32 bits is not cut down but counts as unreadable.
  std::uint16_t mode;
  // False by default, so only unreadable values spell it out. FORCE=-2147483648 also gives mode 0,
  // yet it is a number and stays false.
  bool notANumber = false;  // the user is told that mode 0 stands in
};

class ForcedModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ForcedModeTable, ReadsTheFirstForceParameterOnly) {
  EXPECT_EQ(ForcedMode(GetParam().args), GetParam().mode);
  EXPECT_EQ(ForcedModeIsNotANumber(GetParam().args), GetParam().notANumber);
}

// The value is read from the seventh character wherever the tag stands: "xFORCE=3" leaves "=3",
// which is no number. The non-ASCII literal is split because a hex escape takes in all hex digits
// that follow, and the F of FORCE is one.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ForcedModeTable,
    ::testing::Values(ModeCase{"NoParameters", {}, 0}, ModeCase{"UnrelatedParameters", {"-x", "quit", "FORCE"}, 0},
                      ModeCase{"Builtin", {"FORCE=2"}, 2}, ModeCase{"LibraryOnly", {"FORCE=3"}, 3},
                      ModeCase{"BuiltInOnly", {"FORCE=4"}, 4}, ModeCase{"AboveFour", {"FORCE=9"}, 9},
                      ModeCase{"MinusOneWrapsToLow16Bits", {"FORCE=-1"}, 65535},
                      ModeCase{"SeventyThousandKeepsLow16Bits", {"FORCE=70000"}, 4464},
                      ModeCase{"Above16BitsWrapsToOne", {"FORCE=65537"}, 1},
                      ModeCase{"PlusSignAccepted", {"FORCE=+4"}, 4}, ModeCase{"LeadingZeros", {"FORCE=0004"}, 4},
                      ModeCase{"Int32MinimumLow16Bits", {"FORCE=-2147483648"}, 0},
                      ModeCase{"Int32MaximumLow16Bits", {"FORCE=2147483647"}, 65535},
                      ModeCase{"BeyondInt32IsNoInteger", {"FORCE=4294967298"}, 0, true},
                      ModeCase{"LowerCaseTagNotRecognised", {"force=3"}, 0},
                      ModeCase{"MixedCaseTagNotRecognised", {"Force=3", "FORCE=2"}, 2},
                      ModeCase{"TagInsideReadsFromSeventhCharacter", {"xFORCE=3"}, 0, true},
                      ModeCase{"TagInsideEndsTheScan", {"xFORCE=3", "FORCE=2"}, 0, true},
                      ModeCase{"LettersEndTheScan", {"FORCE=abc", "FORCE=2"}, 0, true},
                      ModeCase{"EmptyValue", {"FORCE="}, 0, true}, ModeCase{"SignAlone", {"FORCE=-"}, 0, true},
                      ModeCase{"TrailingGarbage", {"FORCE=3x"}, 0, true}, ModeCase{"Blank", {"FORCE= 3"}, 0, true},
                      ModeCase{"Hexadecimal", {"FORCE=0x3"}, 0, true}, ModeCase{"DoubleSign", {"FORCE=--3"}, 0, true},
                      ModeCase{"SkipsEarlierParameters", {"-quit", "FORCE=4"}, 4},
                      ModeCase{"FirstWellFormedWins", {"FORCE=4", "FORCE=2"}, 4},
                      ModeCase{"NonAsciiBeforeTag",
                               {"\xC3\xA9"
                                "FORCE=3"},
                               0,
                               true}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The console's parsers leave to ForcedMode exactly the parameters it reads.
TEST(ForcedModeParameter, HoldsTheTagAnywhereCaseSensitively) {
  // Holding the tag is enough; an empty or unreadable value still belongs to ForcedMode, which
  // reports it.
  for (const char* arg : {"FORCE=4", "FORCE=", "FORCE=abc", "xFORCE=3", "--FORCE=2"})
    EXPECT_TRUE(IsForcedModeParameter(arg)) << arg;
  // Each of these lacks the exact text "FORCE=", by case or by the missing equals sign.
  for (const char* arg : {"force=4", "FORCE", "FORCE 4", "", "--list"}) EXPECT_FALSE(IsForcedModeParameter(arg)) << arg;
}

struct QuitCase {
  const char* name;
  std::vector<std::string> args;
  bool quit;
};

class QuitSwitchTable : public ::testing::TestWithParam<QuitCase> {};

// One dash or slash, then "quit" in either case and nothing more; its position among the arguments
// does not matter.
TEST_P(QuitSwitchTable, OnlyTheWholeSwitchCounts) { EXPECT_EQ(HasQuitSwitch(GetParam().args), GetParam().quit); }

INSTANTIATE_TEST_SUITE_P(
    CommandLines, QuitSwitchTable,
    ::testing::Values(QuitCase{"Dash", {"-quit"}, true}, QuitCase{"Slash", {"/quit"}, true},
                      QuitCase{"UpperCase", {"/QUIT"}, true}, QuitCase{"MixedCase", {"-QuIt"}, true},
                      QuitCase{"AfterOtherParameters", {"FORCE=3", "x", "-quit"}, true},
                      QuitCase{"NoSwitchCharacter", {"quit"}, false}, QuitCase{"DoubleDash", {"--quit"}, false},
                      QuitCase{"Backslash", {"\\quit"}, false}, QuitCase{"TrailingText", {"-quitx"}, false},
                      QuitCase{"TrailingBlank", {"-quit "}, false}, QuitCase{"Prefix", {"-qui"}, false},
                      QuitCase{"None", {}, false}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel

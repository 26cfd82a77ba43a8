// TVersionInfo on the program's own file, on a PE file, on hand-made blocks
// and on files without a block; the version formats and the index errors.
#include <gtest/gtest.h>

#include <cstdlib>

#include "startup/version_info.h"
#include "startup/version_test_files.h"
#include "version_test_maker.h"  // the build's maker values

namespace quorvel {
namespace {

using testing::Bytes;

// A path in QUORVEL_EXE takes precedence over the one compiled in, so the same test binary can
// check another copy of the program. A variable that is set but empty still counts as set and
// yields an empty path.
std::string ExecutablePath() {
  const char* exe = std::getenv("QUORVEL_EXE");
  return exe != nullptr ? exe : QUORVEL_TEST_EXE;
}

// Windows reads the block through its own version functions, which know PE
// files only: the hand-made blocks below sit in ELF files.
#if defined(_WIN32)
constexpr bool kElfBlocksAreRead = false;
#else
// Tests that expect values out of an ELF block skip themselves where this is false. Tests that
// expect an invalid object or an index error need no skip, as an unread block gives the same
// answers.
constexpr bool kElfBlocksAreRead = true;
#endif
constexpr const char* kElfBlocksUnread = "this system reads version resources of PE files only";

// Runs `call` and returns the EListError text, or "<no error>".
template <typename Call>
std::string ListErrorOf(Call call) {
  // Only EListError is turned into text; an exception of another type leaves this function and
  // fails the calling test. A call that returns normally gives "<no error>", which differs from
  // each message the tests expect.
  try {
    call();
  } catch (const EListError& error) {
    return error.what();
  }
  return "<no error>";
}

TEST(VersionInfoOfProgram, ProductNameAndVersionComeFromTheEmbeddedResource) {
  const TVersionInfo info(ExecutablePath());
  ASSERT_TRUE(info.Valid());
  EXPECT_EQ(info.Strings("ProductName"), "Quorvel");
  // The number behind this is 0x0001000000040007. The "FileVersion" and "ProductVersion" texts
  // below are separate entries of the string table, so a new release has to change the numbers and
  // the strings together.
  EXPECT_EQ(TVersionInfo::VersionToString2(info.FileVersion()), "1.0.4 (7)");
  EXPECT_EQ(TVersionInfo::VersionToString(info.ProductVersion()), "1.0.4.7");
  EXPECT_EQ(info.Strings("FileVersion"), "1.0.4.7");
  EXPECT_EQ(info.Strings("ProductVersion"), "1.0.4.7");
  ASSERT_EQ(info.TranslationCount(), 1);
  EXPECT_EQ(info.LanguageID(0), 0x0409);
  EXPECT_EQ(info.CharsetID(0), 0x04E4);
  // The ID holds the language in its low 16 bits and the charset in its high 16 bits: 0x04E4 << 16
  // | 0x0409 is 0x04E40409.
  EXPECT_EQ(info.TranslationTable(0)->TranslationID(), 0x04E40409u);
  EXPECT_EQ(info.LanguageNames(0), "English (United States)");
  EXPECT_EQ(info.FileType(), 1u);  // an application
}

TEST(VersionInfoOfProgram, MakerValuesAreTheBuildsSettings) {
  const TVersionInfo info(ExecutablePath());
  EXPECT_EQ(info.Strings("CompanyName"), QUORVEL_TEST_COMPANY_NAME);
  EXPECT_EQ(info.Strings("Email"), QUORVEL_TEST_EMAIL);
  EXPECT_EQ(info.Strings("Website"), QUORVEL_TEST_WEBSITE);
  EXPECT_EQ(info.Strings("LegalCopyright"), QUORVEL_TEST_LEGAL_COPYRIGHT);
  EXPECT_EQ(info.Strings("DonationAccount"), QUORVEL_TEST_DONATION_ACCOUNT);
  // The wording of these four is left open; only an empty one fails, and the streamed key tells
  // which.
  for (const char* key : {"FileDescription", "InternalName", "OriginalFilename", "Comments"}) {
    EXPECT_FALSE(info.Strings(key).empty()) << key;
  }
}

TEST(VersionInfoOfProgram, BannerIsProductNameAndShownVersion) {
  EXPECT_EQ(VersionBanner(ExecutablePath()), "Quorvel 1.0.4 (7)");
}

TEST(VersionInfoOfPeFile, EveryFixedFieldAndSecondTranslationAreRead) {
  const TVersionInfo info(QUORVEL_TEST_PE);
  ASSERT_TRUE(info.Valid());
  // The file and product versions have no part in common, so fields or halves read from the wrong
  // place show up here.
  EXPECT_EQ(TVersionInfo::VersionToString(info.FileVersion()), "2.3.4.5");
  EXPECT_EQ(TVersionInfo::VersionToString(info.ProductVersion()), "6.7.8.9");
  EXPECT_EQ(info.FileFlags(), 0x0Bu & 0x3Fu);
  EXPECT_EQ(info.OS(), 0x4u);
  EXPECT_EQ(info.FileType(), 2u);
  EXPECT_EQ(info.FileSubType(), 3u);
  ASSERT_EQ(info.TranslationCount(), 2);
  EXPECT_EQ(info.LanguageNames(0), "German (Germany)");
  EXPECT_EQ(info.LanguageNames(1), "English (United States)");
  // The literal is split because a hex escape swallows every hex digit that follows: in
  // "\xBCfling" the f would become part of the escape. C3 BC is ü in UTF-8, the encoding in which
  // strings are handed out.
  EXPECT_EQ(info.Strings("ProductName"),
            "Pr\xC3\xBC"
            "fling");  // the first translation only
  // A table other than the first is reached in three ways: by its index in the translation list,
  // by language and charset, or by the key of eight hex digits with the language in front.
  EXPECT_EQ(info.GetString("ProductName", 1), "Testee");
  EXPECT_EQ(info.GetString("ProductName", 0x0409, 0x04B0), "Testee");
  EXPECT_EQ(info.GetString("ProductName", "040704b0"),
            "Pr\xC3\xBC"
            "fling");
}

TEST(VersionInfoFixedPart, FlagsAreMaskedAndDateIsJoined) {
  if (!kElfBlocksAreRead) GTEST_SKIP() << kElfBlocksUnread;
  // ScratchFile deletes its folder when destroyed, so it is kept in a named object that is still
  // alive when the reader opens the path.
  const testing::ScratchFile file(testing::ElfWith(testing::Serialize(testing::StandardBlock())));
  const TVersionInfo info(file.path());
  EXPECT_EQ(info.FileFlags(), 0x0Bu);
  EXPECT_EQ(info.OS(), 0x40004u);
  EXPECT_EQ(info.FileSubType(), 2u);
  // The date is stored as two 32-bit halves, high half first: 0x01D00000 << 32 | 0x12345678.
  EXPECT_EQ(info.FileDate(), 0x01D0000012345678u);
}

TEST(VersionInfoWithoutTranslations, StringsRaisesIndexZeroButNamedTableAnswers) {
  if (!kElfBlocksAreRead) GTEST_SKIP() << kElfBlocksUnread;
  // std::nullopt leaves out the whole VarFileInfo node, while the string table "040904E4" stays in
  // the block.
  const testing::ScratchFile file(testing::ElfWith(testing::Serialize(testing::StandardBlock(std::nullopt))));
  const TVersionInfo info(file.path());
  ASSERT_TRUE(info.Valid());
  EXPECT_EQ(info.TranslationCount(), 0);
  // Strings() takes its table from translation 0, which does not exist here. The GetString() calls
  // below name the table themselves, the second one by the pair 0x0409 and 0x04E4, and so need no
  // list.
  EXPECT_EQ(ListErrorOf([&] { info.Strings("ProductName"); }), "List index out of bounds (0)");
  EXPECT_EQ(info.GetString("ProductName", "040904E4"), "Quorvel");
  EXPECT_EQ(info.GetString("ProductName", 0x0409, 0x04E4), "Quorvel");
  EXPECT_EQ(TVersionInfo::VersionToString2(info.FileVersion()), "1.0.4 (7)");
}

// Only whole 4-byte entries count; a trailing fragment is ignored.
TEST(VersionInfoTranslationList, OnlyWholeEntriesAreCounted) {
  if (!kElfBlocksAreRead) GTEST_SKIP() << kElfBlocksUnread;
  const std::pair<std::size_t, int> cases[] = {{0, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 1}, {8, 2}, {11, 2}};
  for (const auto& [bytes, count] : cases) {
    // The full list is 12 bytes long and the longest case is 11, so resize() only cuts and never
    // pads with zeros that could pass for an entry.
    Bytes list = testing::Translations({{0x0409, 0x04E4}, {0x0407, 0x04E4}, {0x040C, 0x04E4}});
    list.resize(bytes);
    const testing::ScratchFile file(testing::ElfWith(testing::Serialize(testing::StandardBlock(list))));
    const TVersionInfo info(file.path());
    EXPECT_EQ(info.TranslationCount(), count) << bytes;
    // The count is also the first index past the end. With 6 bytes, index 0 is valid and index 1
    // must raise, although two bytes of a second entry are there.
    EXPECT_EQ(ListErrorOf([&] { info.GetTranslationRec(count); }),
              "List index out of bounds (" + std::to_string(count) + ")")
        << bytes;
  }
}

class VersionInfoOfFileWithoutBlock : public ::testing::TestWithParam<const char*> {};

TEST_P(VersionInfoOfFileWithoutBlock, IsInvalidWithZerosEmptyStringsAndIndexErrors) {
  const std::string kind = GetParam();
  // "missing" and "empty_section" both end in the last branch. For "missing" the contents do not
  // matter, because the path below points to a name in the scratch folder that was never created.
  const Bytes contents = kind == "empty"  ? Bytes{}
                         : kind == "text" ? Bytes{'a', 'b', 'c', '\n'}
                         : kind == "elf"  ? testing::ElfWith(Bytes{1, 2, 3, 4}, ".data")
                                          : testing::ElfWith(Bytes{}, ".quorvel_version");
  const testing::ScratchFile file(contents);
  const std::string path = kind == "missing" ? file.folder() + "/missing" : file.path();
  const TVersionInfo info(path);
  EXPECT_FALSE(info.Valid());
  EXPECT_EQ(info.FileVersion(), 0u);
  EXPECT_EQ(info.ProductVersion(), 0u);
  // The OR of the four fields is zero only if each of them is zero.
  EXPECT_EQ(info.FileFlags() | info.OS() | info.FileType() | info.FileSubType(), 0u);
  EXPECT_EQ(info.FileDate(), 0u);
  EXPECT_EQ(info.TranslationCount(), 0);
  // Asking for a table by key gives an empty string on a file without a block; only access by
  // index raises.
  EXPECT_EQ(info.GetString("ProductName", "040904E4"), "");
  EXPECT_EQ(ListErrorOf([&] { info.Strings("ProductName"); }), "List index out of bounds (0)");
  EXPECT_EQ(ListErrorOf([&] { info.LanguageID(0); }), "List index out of bounds (0)");
  EXPECT_EQ(ListErrorOf([&] { info.LanguageNames(2); }), "List index out of bounds (2)");
  // The banner lets the index error through, so its callers have to expect EListError for a file
  // without version data.
  EXPECT_EQ(ListErrorOf([&] { VersionBanner(path); }), "List index out of bounds (0)");
}

// A new name here also needs its own branch in the test body, or it is tested as an empty section.
INSTANTIATE_TEST_SUITE_P(Files, VersionInfoOfFileWithoutBlock,
                         ::testing::Values("missing", "empty", "text", "elf", "empty_section"));

TEST(VersionInfoIndexErrors, NegativeAndTooLargeIndicesNameTheIndex) {
  // The block has one translation, so index 0 is the only valid one. Where ELF blocks are not read
  // the count is 0, and the three indices below are still out of range.
  const testing::ScratchFile file(testing::ElfWith(testing::Serialize(testing::StandardBlock())));
  const TVersionInfo info(file.path());
  EXPECT_EQ(ListErrorOf([&] { info.GetTranslationRec(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { info.CharsetID(1); }), "List index out of bounds (1)");
  EXPECT_EQ(ListErrorOf([&] { info.GetString("ProductName", 5); }), "List index out of bounds (5)");
}

struct VersionText {
  uint64_t version;
  const char* dotted;
  const char* shown;
  const char* underscored;
};

class VersionFormats : public ::testing::TestWithParam<VersionText> {};

TEST_P(VersionFormats, PartsAreUnsignedSixteenBitMostSignificantFirst) {
  EXPECT_EQ(TVersionInfo::VersionToString(GetParam().version), GetParam().dotted);
  EXPECT_EQ(TVersionInfo::VersionToString2(GetParam().version), GetParam().shown);
  EXPECT_EQ(TVersionInfo::VersionToString3(GetParam().version), GetParam().underscored);
  EXPECT_EQ(TVersionInfo::StringToVersion(GetParam().dotted), GetParam().version);
}

// The 0xFFFF rows would print -1 if a part were treated as signed, and the zero row shows that
// empty parts are still written out.
INSTANTIATE_TEST_SUITE_P(Table, VersionFormats,
                         ::testing::Values(VersionText{0x0001000000040007, "1.0.4.7", "1.0.4 (7)", "1_0_4_7"},
                                           VersionText{0xFFFF000000000001, "65535.0.0.1", "65535.0.0 (1)",
                                                       "65535_0_0_1"},
                                           VersionText{0xFFFFFFFFFFFFFFFF, "65535.65535.65535.65535",
                                                       "65535.65535.65535 (65535)", "65535_65535_65535_65535"},
                                           VersionText{0, "0.0.0.0", "0.0.0 (0)", "0_0_0_0"}));

TEST(StringToVersion, ShortLongAndWideTextsArePackedFromTheTop) {
  // Missing parts are zero and a fifth part is dropped. The first part lands in bits 48 to 63, so
  // "1.2" gives 0x0001 and 0x0002 in the upper half. A final dot adds nothing, and -1 keeps its
  // low 16 bits, 0xFFFF.
  const std::pair<const char*, uint64_t> cases[] = {
      {"", 0},
      {"1.2", 0x0001000200000000},
      {"1.", 0x0001000000000000},
      {"1.2.3.4.5", 0x0001000200030004},
      {"70000.1", 0x1170000100000000},  // 70000 keeps its low 16 bits: 4464
      {"-1", 0xFFFF000000000000},
      {" 7", 0x0007000000000000},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(TVersionInfo::StringToVersion(text), version) << text;
}

TEST(StringToVersion, PartThatIsNoIntegerRaisesConversionError) {
  // The message quotes the failing part, not the whole text. A blank may lead a number but not
  // follow it, and an empty part between two dots is an error. 4294967296 is 2^32 and too large
  // for 32 bits, whereas 70000 above is accepted and cut to 16.
  const std::pair<const char*, const char*> cases[] = {
      {"1.x", "'x' is not a valid integer value"},
      {"1..2", "'' is not a valid integer value"},
      {"a.b", "'a' is not a valid integer value"},
      {"1.2 ", "'2 ' is not a valid integer value"},
      {"4294967296", "'4294967296' is not a valid integer value"},
  };
  for (const auto& [text, message] : cases) {
    try {
      TVersionInfo::StringToVersion(text);
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& error) {
      // Compares the characters; EXPECT_EQ on two C strings would compare the pointers.
      EXPECT_STREQ(error.what(), message) << text;
    }
  }
}

}  // namespace
}  // namespace quorvel

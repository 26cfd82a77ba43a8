// The walker of version blocks and the finder of blocks in ELF, PE and .res
// files: correct answers on good input, no answer (and no stray read) on bad.
#include <gtest/gtest.h>

#include "platform/language_name.h"
#include "platform/version_block.h"
#include "platform/version_resource_file.h"
#include "startup/version_test_files.h"

namespace quorvel::platform {
namespace {

using testing::Bytes;

std::string StringOf(const Bytes& block, const std::string& path) {
  const auto value = QueryVersionValue(block, path);
  return value && value->text ? VersionText(*value) : std::string("<none>");
}

// Needs both steps to succeed: a root value that is found but too short, or has a wrong signature,
// also counts as no fixed part.
bool HasFixedInfo(const Bytes& block) {
  const auto root = QueryVersionValue(block, "\\");
  return root && DecodeFixedFileInfo(root->bytes).has_value();
}

TEST(VersionBlockWalk, FindsFixedPartTranslationsAndStrings) {
  const Bytes block = testing::Serialize(testing::StandardBlock());
  const auto root = QueryVersionValue(block, "\\");
  ASSERT_TRUE(root);
  const auto fixed = DecodeFixedFileInfo(root->bytes);
  ASSERT_TRUE(fixed);
  // Each half packs two 16-bit numbers, so 0x00010000 and 0x00040007 together mean version
  // 1.0.4.7.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00040007u);
  const auto list = QueryVersionValue(block, "\\VarFileInfo\\Translation");
  ASSERT_TRUE(list);
  // Two little-endian words, 0x0409 and 0x04E4. Written in hex one after the other they form the
  // string table's key, 040904E4.
  EXPECT_EQ(Bytes(list->bytes.begin(), list->bytes.end()), (Bytes{0x09, 0x04, 0xE4, 0x04}));
  EXPECT_EQ(StringOf(block, "\\StringFileInfo\\040904E4\\ProductName"), "Quorvel");
  EXPECT_EQ(StringOf(block, "\\StringFileInfo\\040904E4\\CompanyName"), "Maker");
}

TEST(VersionBlockWalk, KeysMatchWithoutRegardToAsciiCase) {
  const Bytes block = testing::Serialize(testing::StandardBlock());
  EXPECT_EQ(StringOf(block, "\\stringfileinfo\\040904e4\\PRODUCTNAME"), "Quorvel");
}

TEST(VersionBlockWalk, UnknownPathsAnswerNothing) {
  const Bytes block = testing::Serialize(testing::StandardBlock());
  // "ProductNam" is the start of a real key, so it fails only if whole keys are compared; 040704B0
  // is a well-formed table name that the block lacks.
  for (const char* path : {"\\StringFileInfo\\040904E4\\Missing", "\\StringFileInfo\\040704B0\\ProductName",
                           "\\StringFileInfo\\040904E4\\ProductNam", "\\Nothing"}) {
    EXPECT_FALSE(QueryVersionValue(block, path)) << path;
  }
}

TEST(VersionBlockWalk, TextIsDecodedFromUtf16IncludingSurrogatePairs) {
  testing::VersionNode root = testing::StandardBlock();
  Bytes text;
  // D83D and DE00 combine to U+1F600, four bytes in UTF-8. DC00 has no high surrogate before it
  // and becomes U+FFFD, the bytes EF BF BD. The final zero is the terminator.
  for (uint16_t unit : {0x0050, 0x00FC, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0x0000}) testing::PutU16(text, unit);
  // Goes into the first table of the first child, which the query below reaches as StringFileInfo
  // and 040904E4.
  root.children[0].children[0].children.push_back(testing::VersionNode{"Odd", text, true, {}, {}});
  // "P", u-umlaut, euro sign, one emoji from a pair, a lone low surrogate.
  EXPECT_EQ(StringOf(testing::Serialize(root), "\\StringFileInfo\\040904E4\\Odd"),
            "P\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

// Every cut of a good block is shorter than its root's declared length, so
// nothing inside may be trusted: no fixed part, no translations, no strings.
TEST(VersionBlockCorruption, TruncatedBlockAnswersNothingAndReadsNothingPastItsEnd) {
  const Bytes whole = testing::Serialize(testing::StandardBlock());
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // A view into the whole block would hide a read past the cut, as the bytes there would still
    // be valid memory.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));  // exact-size heap copy
    EXPECT_FALSE(QueryVersionValue(cut, "\\")) << size;
    EXPECT_FALSE(QueryVersionValue(cut, "\\VarFileInfo\\Translation")) << size;
    EXPECT_FALSE(QueryVersionValue(cut, "\\StringFileInfo\\040904E4\\ProductName")) << size;
  }
}

struct Mutation {
  const char* name;
  // Runs on the tree before Serialize. It changes either the bytes of a value or only the length
  // declared for them.
  void (*apply)(testing::VersionNode& root);
  bool fixed_part;
  const char* product_name;
  bool translation_list;
};

void LongStringValue(testing::VersionNode& root) { root.children[0].children[0].children[0].value_length = 0x7FFF; }
// Two bytes go and two come, so the value keeps its size and the nodes after it do not move. The
// answer must be empty, not the text with an x at its end.
void UnterminatedString(testing::VersionNode& root) {
  auto& value = root.children[0].children[0].children[0].value;
  value.resize(value.size() - 2);            // drop the terminator
  value.push_back('x'), value.push_back(0);  // and fill the padding with text
}
// Claims 200 bytes for a list of four. A string in the same state is still read up to the end of
// its node, but a list gives no value at all.
void LongTranslationList(testing::VersionNode& root) { root.children[1].children[0].value_length = 200; }
// Flipping all bits of a byte always changes it, so the signature cannot match by chance.
void BadSignature(testing::VersionNode& root) { root.value[0] ^= 0xFF; }
// The fixed part, VS_FIXEDFILEINFO, takes 52 bytes, so 40 cannot hold it.
void ShortFixedPart(testing::VersionNode& root) { root.value.resize(40); }
// A root without a value is still a good node: its children are found as before.
void NoRootValue(testing::VersionNode& root) { root.value.clear(); }
// The children come after the root's value. With a length that runs past the block their start is
// lost, so strings and translations vanish too.
void RootValueTooLong(testing::VersionNode& root) { root.value_length = 0xFFF0; }

const Mutation kMutations[] = {
    {"string length past its node: text still ends at the node", LongStringValue, true, "Quorvel", true},
    {"string without terminator", UnterminatedString, true, "", true},
    {"translation list longer than its node", LongTranslationList, true, "Quorvel", false},
    {"fixed part with a wrong signature", BadSignature, false, "Quorvel", true},
    {"fixed part too short", ShortFixedPart, false, "Quorvel", true},
    {"no fixed part", NoRootValue, false, "Quorvel", true},
    {"fixed-part length past the block", RootValueTooLong, false, "<none>", false},
};

class VersionBlockMutation : public ::testing::TestWithParam<Mutation> {};

TEST_P(VersionBlockMutation, CorruptFieldYieldsEmptyOrZeroNeverGarbage) {
  testing::VersionNode root = testing::StandardBlock();
  GetParam().apply(root);
  const Bytes block = testing::Serialize(root);
  // All three parts are queried in each row, to show that damage in one place does not hide the
  // others: a wrong signature, for instance, leaves the strings readable.
  EXPECT_EQ(HasFixedInfo(block), GetParam().fixed_part);
  EXPECT_EQ(StringOf(block, "\\StringFileInfo\\040904E4\\ProductName"), GetParam().product_name);
  EXPECT_EQ(QueryVersionValue(block, "\\VarFileInfo\\Translation").has_value(), GetParam().translation_list);
}

// The row names contain blanks and punctuation, which test names may not, so the index is used:
// case0, case1 and so on.
INSTANTIATE_TEST_SUITE_P(Table, VersionBlockMutation, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Node lengths that lie: past the parent, zero (which must not loop), and a
// key without a terminator anywhere in its node.
TEST(VersionBlockCorruption, LyingNodeLengthsEndTheWalk) {
  const Bytes good = testing::Serialize(testing::StandardBlock());
  // Returns where a node starts. Three 16-bit fields, 6 bytes in all, stand before the key, and
  // the first of them is the node's length. The terminator is part of the search, so a longer key
  // with the same beginning does not match. The key must exist in the block.
  const auto offset_of = [&](const std::string& key) {
    const Bytes needle = testing::Utf16z(key);
    return static_cast<std::size_t>(std::search(good.begin(), good.end(), needle.begin(), needle.end()) -
                                    good.begin()) -
           6;
  };
  const std::size_t table = offset_of("040904E4");
  // 5 is not zero, yet smaller than the 6 bytes of fields in front of the key.
  for (uint16_t length : {uint16_t{0}, uint16_t{5}, uint16_t{0xFFFF}}) {
    Bytes block = good;
    testing::SetU16(block, table, length);
    EXPECT_FALSE(QueryVersionValue(block, "\\StringFileInfo\\040904E4\\ProductName")) << length;
    // The translations hang under a sibling of StringFileInfo, so a bad length inside that branch
    // must not reach them.
    EXPECT_TRUE(QueryVersionValue(block, "\\VarFileInfo\\Translation")) << length;
  }
  // A node that ends before its key's terminator.
  Bytes block = good;
  const std::size_t name = offset_of("ProductName");
  // 6 bytes of fields and 11 letters of 2 bytes make 28, which ends the node right before the
  // terminator.
  testing::SetU16(block, name, static_cast<uint16_t>(6 + 2 * 11));
  EXPECT_FALSE(QueryVersionValue(block, "\\StringFileInfo\\040904E4\\ProductName"));
  EXPECT_EQ(StringOf(block, "\\StringFileInfo\\040904E4\\CompanyName"), "<none>");  // walk ends at the bad node
}

// Every single byte of a good block set to 0x00 and to 0xFF in turn: the
// walker must never read outside the block (the sanitizer builds check).
TEST(VersionBlockCorruption, AnyCorruptByteIsReadSafely) {
  const Bytes good = testing::Serialize(testing::StandardBlock());
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (uint8_t byte : {uint8_t{0x00}, uint8_t{0xFF}}) {
      Bytes block = good;
      block[at] = byte;
      for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\ProductName"}) {
        // Whether a value is found depends on the byte hit, so neither outcome is a failure; only
        // a value that is found gets checked.
        if (const auto value = QueryVersionValue(block, path)) {
          // The value points into the block and is no copy, so its limits can be compared with the
          // block's, and the block must outlive it.
          ASSERT_GE(value->bytes.data(), block.data());
          ASSERT_LE(value->bytes.data() + value->bytes.size(), block.data() + block.size());
          (void)VersionText(*value);
        }
      }
    }
  }
}

struct ElfKind {
  bool is64;
  bool big_endian;
};

class ElfVersionSection : public ::testing::TestWithParam<ElfKind> {};

TEST_P(ElfVersionSection, SectionIsFoundInEveryElfClassAndByteOrder) {
  const Bytes block = testing::Serialize(testing::StandardBlock());
  const testing::ScratchFile file(testing::ElfWith(block, kVersionSectionName, GetParam().is64, GetParam().big_endian));
  // The same bytes must come back for all four kinds: byte order concerns the ELF headers, not the
  // section's content.
  EXPECT_EQ(ReadVersionBlock(file.path()), block);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ElfVersionSection,
                         ::testing::Values(ElfKind{true, false}, ElfKind{true, true}, ElfKind{false, false},
                                           ElfKind{false, true}));

TEST(ElfVersionSectionCorruption, OtherSectionNameOrBadHeadersGiveNoBlock) {
  const Bytes block = testing::Serialize(testing::StandardBlock());
  // Near misses in both directions, a shortened and a lengthened name, so comparing only a prefix
  // would fail one of them.
  EXPECT_TRUE(ReadVersionBlock(testing::ScratchFile(testing::ElfWith(block, ".quorvel_versio")).path()).empty());
  EXPECT_TRUE(ReadVersionBlock(testing::ScratchFile(testing::ElfWith(block, ".quorvel_version2")).path()).empty());

  const Bytes good = testing::ElfWith(block);
  // The start of the file, its very end, and an offset that overflows: adding one 64-byte section
  // header to 0xFFFFFFFFFFFFFFF0 wraps round to 0x30, which a check on the plain sum would accept.
  for (uint64_t table_at : {uint64_t{0}, uint64_t{good.size()}, uint64_t{0xFFFFFFFFFFFFFFF0}}) {
    Bytes elf = good;
    for (std::size_t i = 0; i < 8; ++i)
      elf[testing::kElf64SectionTableField + i] = static_cast<uint8_t>(table_at >> (8 * i));
    EXPECT_TRUE(ReadVersionBlock(testing::ScratchFile(elf).path()).empty()) << table_at;
  }
}

TEST(ElfVersionSectionCorruption, TruncatedFileGivesNoBlockOrTheWholeBlock) {
  const Bytes block = testing::Serialize(testing::StandardBlock());
  const Bytes elf = testing::ElfWith(block);
  const testing::ScratchFile file(Bytes{});
  for (std::size_t size = 0; size < elf.size(); ++size) {
    file.Rewrite(Bytes(elf.begin(), elf.begin() + static_cast<std::ptrdiff_t>(size)));
    const Bytes found = ReadVersionBlock(file.path());
    // A cut may fall behind the block and leave it whole, so both answers are right; a part of the
    // block never is.
    EXPECT_TRUE(found.empty() || found == block) << size;
  }
}

TEST(VersionResourceFile, FilesWithoutBlockGiveNothing) {
  const testing::ScratchFile text(Bytes{'h', 'e', 'l', 'l', 'o'});
  const testing::ScratchFile empty(Bytes{});
  // Only the two-byte signature that opens a PE file, with none of the headers that should follow.
  const testing::ScratchFile mz(Bytes{'M', 'Z'});
  EXPECT_TRUE(ReadVersionBlock(text.path()).empty());
  EXPECT_TRUE(ReadVersionBlock(empty.path()).empty());
  EXPECT_TRUE(ReadVersionBlock(mz.path()).empty());
  // A directory, not a file.
  EXPECT_TRUE(ReadVersionBlock(text.folder()).empty());
  EXPECT_TRUE(ReadVersionBlock(text.folder() + "/missing").empty());
  EXPECT_TRUE(ReadVersionBlock("/proc/self/exe").empty());  // an ELF file without the section
}

TEST(VersionResourceFile, PeFileVersionResourceIsFound) {
  const Bytes block = ReadVersionBlock(QUORVEL_TEST_PE);
  ASSERT_FALSE(block.empty());
  const auto root = QueryVersionValue(block, "\\");
  ASSERT_TRUE(root);
  EXPECT_TRUE(DecodeFixedFileInfo(root->bytes));
}

// Each byte of the PE file's headers and resource tree overwritten in turn:
// never a crash, and either no block or a block of sane size.
TEST(VersionResourceFile, CorruptPeFileIsReadSafely) {
  const Bytes good = testing::ReadAll(QUORVEL_TEST_PE);
  // With an empty input both loops would run zero times and the test would pass without checking
  // anything.
  ASSERT_GT(good.size(), 0u);
  const Bytes block = ReadVersionBlock(QUORVEL_TEST_PE);
  const testing::ScratchFile file(good);
  for (std::size_t at = 0; at < good.size(); ++at) {
    Bytes pe = good;
    pe[at] ^= 0xFF;
    file.Rewrite(pe);
    // A flipped byte may lie inside the block itself and change its content, so only the size
    // limit can be asserted here.
    EXPECT_LE(ReadVersionBlock(file.path()).size(), kMaxVersionBlock);
  }
  // Steps of 7 save time and, 7 being odd, still cut at every remainder modulo 4 and 8.
  for (std::size_t size = 0; size < good.size(); size += 7) {
    file.Rewrite(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
    const Bytes found = ReadVersionBlock(file.path());
    EXPECT_TRUE(found.empty() || found == block) << size;
  }
}

TEST(VersionResourceFile, ResFileVersionDataIsCutOutWhole) {
  const Bytes block = testing::Serialize(testing::StandardBlock());
  // Each entry has a header of eight 32-bit words, 32 bytes, beginning with data size, header
  // size, type and name. A type given by number is 0xFFFF followed by the number: 0x000AFFFF is
  // type 10, raw data, and 0x0010FFFF is type 16, version.
  Bytes res;
  // The empty entry every .res file opens with.
  for (uint32_t word : {0u, 32u, 0x0000FFFFu, 0x0000FFFFu, 0u, 0u, 0u, 0u}) testing::PutU32(res, word);
  // An RT_RCDATA entry of 3 bytes, then the RT_VERSION one.
  for (uint32_t word : {3u, 32u, 0x000AFFFFu, 0x0001FFFFu, 0u, 0x04090030u, 0u, 0u}) testing::PutU32(res, word);
  // The fourth byte is padding. The size field says 3, but the next header starts on a multiple of
  // 4, so a reader stepping by the bare size would miss the version entry.
  res.insert(res.end(), {1, 2, 3, 0});
  for (uint32_t word : {static_cast<uint32_t>(block.size()), 32u, 0x0010FFFFu, 0x0001FFFFu, 0u, 0x04090030u, 0u, 0u}) {
    testing::PutU32(res, word);
  }
  res.insert(res.end(), block.begin(), block.end());
  EXPECT_EQ(VersionBlockFromRes(res), block);
  // The header still announces the full size, one byte more than is left.
  EXPECT_TRUE(VersionBlockFromRes(Bytes(res.begin(), res.end() - 1)).empty());  // data cut short
}

TEST(VerLanguageNameTable, KnownIdentifiersAreNamedOthersAreNeutral) {
  // 0x04E40409 has a code page in its upper half and is named like 0x0409, so only the low 16 bits
  // count. All of those do: 0x0407 and 0x0C07 share the primary language 0x07 but name different
  // countries.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x0409, "English (United States)"}, {0x0407, "German (Germany)"}, {0x04E40409, "English (United States)"},
      {0x0C07, "German (Austria)"},        {0x0000, "Language Neutral"}, {0x7FFF, "Language Neutral"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(VerLanguageName(id), name) << std::hex << id;
}

}  // namespace
}  // namespace quorvel::platform

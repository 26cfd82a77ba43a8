// The REGEDIT4 text form: what is read from each kind of line, and that a
// written file reads back the same.
#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::platform {
namespace {

constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Maker\\Quorvel";

// One line of a registry file and what it should give. For Integer the result is in number, for
// the other types in text; the defaults let a refused line be written with its title, line and
// false alone.
struct LineCase {
  const char* title;
  std::string line;
  bool read;  // whether the line gives a value named "V"
  RegistryDataType type = RegistryDataType::String;
  std::string text = {};
  uint32_t number = 0;
};

class ValueLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ValueLine, GivesTheValueOrIsSkipped) {
  const LineCase& c = GetParam();
  // The line under test stands between a valid key and a valid value, so damage that spreads in
  // either direction shows up as a missing key or a missing "After".
  const RegistryFile file =
      ParseRegistryFile("REGEDIT4\n\n[" + std::string(kKey) + "]\n" + c.line + "\n\"After\"=\"kept\"\n");
  const RegistryKey* key = file.Find(kKey);
  ASSERT_NE(key, nullptr);
  // A line that is skipped never costs the lines after it.
  ASSERT_NE(key->Find("After"), nullptr);
  const RegistryValue* value = key->Find("V");
  ASSERT_EQ(value != nullptr, c.read);
  // A comment is read as what it is; any other line not read would be lost by a rewrite.
  EXPECT_EQ(file.unreadLines, !c.read && std::string(c.title) != "Comment" ? 1u : 0u);
  if (!c.read) return;
  EXPECT_EQ(value->type, c.type);
  // Only the field that belongs to the type is compared. An Other value keeps its source text, so
  // "hex:01,02,ff" is expected back as text and not as three bytes.
  if (c.type == RegistryDataType::Integer) {
    EXPECT_EQ(value->number, c.number);
  } else {
    EXPECT_EQ(value->text, c.text);
  }
}

// Refused lines are skipped whole and never give a partial value. Nine digits after dword: are too
// many, "2" in hex:01,2 is half a byte, and the raw literal "a\nb" holds a backslash and an n, an
// escape that is not accepted. A backslash at the end of a hex line joins the next one and drops
// its indent, giving hex:01,02,03,04.
INSTANTIATE_TEST_SUITE_P(
    Lines, ValueLine,
    ::testing::Values(
        LineCase{"String", R"("V"="Arial Unicode MS")", true, RegistryDataType::String, "Arial Unicode MS"},
        LineCase{"StringWithEscapes", R"("V"="a \"b\" c:\\d")", true, RegistryDataType::String, R"(a "b" c:\d)"},
        LineCase{"EmptyString", R"("V"="")", true, RegistryDataType::String, ""},
        LineCase{"Utf8String", "\"V\"=\"Schrift \xC3\xBC\"", true, RegistryDataType::String, "Schrift \xC3\xBC"},
        LineCase{"SpacesAroundEquals", R"("V" = "x")", true, RegistryDataType::String, "x"},
        LineCase{"Dword", R"("V"=dword:00000002)", true, RegistryDataType::Integer, {}, 2},
        LineCase{"DwordUpperCase", R"("V"=dword:FFFFFFFE)", true, RegistryDataType::Integer, {}, 0xFFFFFFFE},
        LineCase{"HexListKeptAsWritten", R"("V"=hex:01,02,ff)", true, RegistryDataType::Other, "hex:01,02,ff"},
        LineCase{"TypedHexList", R"("V"=hex(7):41,00,00,00)", true, RegistryDataType::Other, "hex(7):41,00,00,00"},
        LineCase{"HexListOverTwoLines", "\"V\"=hex:01,02,\\\n  03,04", true, RegistryDataType::Other,
                 "hex:01,02,03,04"},
        LineCase{"CutInsideString", R"("V"="Ari)", false}, LineCase{"CutInsideName", R"("V)", false},
        LineCase{"CutAfterEquals", R"("V"=)", false}, LineCase{"CutInsideDword", R"("V"=dword:)", false},
        LineCase{"DwordTooLong", R"("V"=dword:000000001)", false},
        LineCase{"DwordNotHex", R"("V"=dword:0000000g)", false}, LineCase{"TextAfterString", R"("V"="x" y)", false},
        LineCase{"UnknownEscape", R"("V"="a\nb")", false}, LineCase{"HexListDamaged", R"("V"=hex:01,2)", false},
        LineCase{"Deletion", R"("V"=-)", false}, LineCase{"UnquotedName", R"(V="x")", false},
        LineCase{"Comment", R"(; "V"="x")", false}),
    [](const auto& info) { return info.param.title; });

TEST(RegistryFile, WrittenFileReadsBackTheSameKeysAndValues) {
  RegistryFile file;
  RegistryKey& key = file.Add(kKey);
  key.Set({"Font", RegistryDataType::String, "Quote \" and \\ back", 0});
  // 0x2A is written as eight lower-case digits, 0000002a.
  key.Set({"Language", RegistryDataType::Integer, {}, 0x2A});
  key.Set({"Blob", RegistryDataType::Other, "hex:00,01", 0});
  // The value with an empty name. The prefix check below stops before it, so the round trip alone
  // covers how it is written.
  key.Set({"", RegistryDataType::String, "default", 0});
  file.Add("HKEY_CURRENT_USER\\Software\\Maker\\Other").Set({"X", RegistryDataType::String, "y", 0});

  const std::string text = FormatRegistryFile(file);
  EXPECT_TRUE(
      text.starts_with("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker\\Quorvel]\n"
                       "\"Font\"=\"Quote \\\" and \\\\ back\"\n\"Language\"=dword:0000002a\n"))
      << text;
  // Comparing text with text covers every key and value at once, including their order, without
  // comparing the structures field by field.
  EXPECT_EQ(FormatRegistryFile(ParseRegistryFile(text)), text);
}

TEST(RegistryFile, ByteOrderMarkReturnsAndSkippedLinesDoNotStopTheReading) {
  const RegistryFile file = ParseRegistryFile(
      "\xEF\xBB\xBFREGEDIT4\r\n\r\n"
      "\"Orphan\"=\"before any key\"\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
      "\"Deleted\"=\"x\"\r\n"
      "stray text\r\n"
      "[HKEY_CURRENT_USER\\Software\\Maker\\Quorvel]\r\n"
      "\"Font\"=\"Arial\"\r\n");
  // Neither the orphan value nor the deletion line may create a key, so the one real key is all
  // that remains.
  ASSERT_EQ(file.keys.size(), 1u);
  ASSERT_NE(file.Find(kKey), nullptr);
  ASSERT_EQ(file.Find(kKey)->values.size(), 1u);
  EXPECT_EQ(file.Find(kKey)->Find("Font")->text, "Arial");
  // The value under the deleted key counts as unread too: it must not be attached to any other
  // key.
  EXPECT_EQ(file.unreadLines, 4u) << "the orphan, the deletion, its value and the stray text";
}

TEST(RegistryFile, RegeditsUtf16ExportsReadInEitherByteOrder) {
  // U+1F600 lies outside the 16-bit range, so it takes two units, D83D and DE00, which the reader
  // must join into one character.
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Maker\\Quorvel]\r\n"
      u"\"Font\"=\"\u00c4rial \U0001F600\"\r\n";
  for (const bool bigEndian : {false, true}) {
    // The byte order mark is what tells the two forms apart: FE FF for high byte first, FF FE for
    // low byte first.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      // Built from a list of characters, so zero bytes are kept: the unit 0x0052 becomes 00 52 or
      // 52 00.
      bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    const RegistryFile file = ParseRegistryFile(bytes);
    ASSERT_NE(file.Find(kKey), nullptr) << bigEndian;
    EXPECT_EQ(file.Find(kKey)->Find("Font")->text, "\u00c4rial \U0001F600");
    EXPECT_EQ(file.unreadLines, 0u);
  }
}

TEST(RegistryFile, NamesAndPathsIgnoreLetterCaseAndKeepTheirSpelling) {
  // This text has no header line, and its key is still read.
  RegistryFile file = ParseRegistryFile("[HKEY_CURRENT_USER\\SOFTWARE\\maker\\QUORVEL]\n\"FONT\"=\"a\"\n");
  RegistryKey* key = file.Find(kKey);
  ASSERT_NE(key, nullptr);
  key->Set({"Font", RegistryDataType::String, "b", 0});
  ASSERT_EQ(key->values.size(), 1u);
  // Setting "Font" finds the value stored as "FONT" and changes its content; the spelling from the
  // file stays, and no second value appears.
  EXPECT_EQ(key->values[0].name, "FONT");
  EXPECT_EQ(key->values[0].text, "b");
  // Add returns the existing key when the path differs only in letter case.
  EXPECT_EQ(&file.Add(kKey), key);
}

TEST(RegistryFile, TheLastOfTwoLinesForOneValueHolds) {
  // [K] and [k] are one key, and "A" and "a" one value. The two lines differ in type, so finding
  // an Integer proves that the second replaced the first.
  const RegistryFile file = ParseRegistryFile("[K]\n\"A\"=\"1\"\n[k]\n\"a\"=dword:00000002\n");
  ASSERT_EQ(file.keys.size(), 1u);
  ASSERT_EQ(file.keys[0].values.size(), 1u);
  EXPECT_EQ(file.keys[0].values[0].type, RegistryDataType::Integer);
}

TEST(RegistryFile, LineBreaksAndNulCannotBeStored) {
  EXPECT_TRUE(IsStorableString("Arial Unicode MS"));
  // The length 3 is needed for the last string; without it, construction would stop at the NUL and
  // test a plain "a".
  for (const std::string& text : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(IsStorableString(text));
  }
}

}  // namespace
}  // namespace quorvel::platform

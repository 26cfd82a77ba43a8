// The details text of one instance, as the window writes it, for a table of
// instances: what a peer sends is shown as plain text, and every " = " stands
// in one column.
#include "ui/instance_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/peer_text.h"

namespace quorvel {
namespace {

// TXT strings in wire form, as the resolver keeps them.
std::string TxtRecord(const std::vector<std::string>& strings) {
  std::string wire;
  // One byte of length, then the string itself: "a=b" becomes 0x03 followed by a=b, and an empty
  // string becomes a lone zero byte. The cast picks the char + std::string overload, so the length
  // is prepended as a raw byte rather than as digits. A single byte holds lengths up to 255, so
  // the strings given here have to stay within that.
  for (const std::string& s : strings) wire += static_cast<char>(s.size()) + s;
  return wire;
}

// One row of the table: the raw parts of an instance as they go into its constructor, and the
// whole text that must come out.
struct DetailsCase {
  // Becomes the last part of the test's name through the generator at the end of the suite, so it
  // must be unique in the table and made of letters and digits.
  const char* name;
  std::string host;
  std::vector<std::string> addresses;
  std::uint16_t port;
  std::string text;  // the TXT record as the resolver keeps it
  // Compared as a whole, line order included, and it ends without a newline. Labels are padded to
  // at least seven characters, the width of "Address". A longer key in front of an equals sign
  // widens them all: "manufacturer" has twelve characters, so "Host" gets eight spaces of padding
  // before its " = ".
  std::string expected;
};

class InstanceDetails : public ::testing::TestWithParam<DetailsCase> {};

// Takes each row through both stages, the constructor that decodes and escapes the parts and the
// function that lays out the lines, so a failing row may come from either one.
TEST_P(InstanceDetails, WritesAlignedPlainLines) {
  const DetailsCase& c = GetParam();
  const TFoundInstance instance("Instance", c.host, c.addresses, c.port, c.text);
  // toStdString() gives UTF-8, so the expected texts are written in UTF-8 bytes even where the
  // input was Latin-1: the input byte 0xE9 is expected as 0xC3 0xA9.
  EXPECT_EQ(InstanceDetailsText(instance).toStdString(), c.expected);
}

// An address heard over two links is one line, the interfaces after it; one
// the back-end said nothing of where it was heard stands alone.
TEST(InstanceDetailsAddresses, OneLineAnAddressWithEveryInterfaceItIsHeardOn) {
  // Built from an InstanceEntry, unlike the table's rows, because the plain list of address
  // strings has no room for interfaces. The record is empty, so the text ends at the port.
  InstanceEntry entry{"printer.local", 631, {}, ""};
  // Interface 1 is the loopback on Linux and is shown by its name, lo. No interface is expected to
  // have index 999, so the number itself stands in the text. A machine where either differs would
  // fail this test.
  entry.addresses.push_back(HostAddress{"10.0.0.1", 1, {1, 999}});
  // With an empty interface list the line must end after the address, without an empty pair of
  // parentheses.
  entry.addresses.push_back(HostAddress{"10.0.0.2", 0, {}});
  const TFoundInstance instance("Instance", entry);
  EXPECT_EQ(InstanceDetailsText(instance).toStdString(),
            "Host    = printer.local\n"
            "Address = 10.0.0.1 (lo, 999)\n"
            "Address = 10.0.0.2\n"
            "Port    = 631");
}

// Two rows need care when edited. In the bidi value the literal is split before "abc", since a hex
// escape takes in every hex digit that follows it and would swallow those letters. In the last row
// the key has six characters but ten bytes: counted in characters it gets one space of padding to
// reach seven, hence two spaces before the equals sign, while counting bytes would widen every
// label to ten.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceDetails,
    ::testing::Values(DetailsCase{"WorkedExample",
                                  "printer.local",
                                  {"192.168.1.20"},
                                  631,
                                  TxtRecord({"txtvers=1", "rp=printers/x"}),
                                  "Host    = printer.local\n"
                                  "Address = 192.168.1.20\n"
                                  "Port    = 631\n"
                                  "TXT     = (2)\n"
                                  "=========================================\n"
                                  "txtvers = 1\n"
                                  "rp      = printers/x"},
                      DetailsCase{"WithoutTxtNoTxtNorRuleLine",
                                  "nas.local",
                                  {"10.0.0.7", "FE80:0:0:0:0:0:0:7"},
                                  445,
                                  "",
                                  "Host    = nas.local\n"
                                  "Address = 10.0.0.7\n"
                                  "Address = FE80:0:0:0:0:0:0:7\n"
                                  "Port    = 445"},
                      DetailsCase{"WithoutAddressesNoAddressLine",
                                  "cam.local",
                                  {},
                                  80,
                                  TxtRecord({"a=b"}),
                                  "Host    = cam.local\n"
                                  "Port    = 80\n"
                                  "TXT     = (1)\n"
                                  "=========================================\n"
                                  "a       = b"},
                      DetailsCase{"LongKeyWidensEveryLabel",
                                  "tv.local",
                                  {"10.0.0.9"},
                                  7000,
                                  TxtRecord({"manufacturer=Acme", "x=1"}),
                                  "Host         = tv.local\n"
                                  "Address      = 10.0.0.9\n"
                                  "Port         = 7000\n"
                                  "TXT          = (2)\n"
                                  "=========================================\n"
                                  "manufacturer = Acme\n"
                                  "x            = 1"},
                      DetailsCase{"KeysDifferingInCaseShowTheirOwnValues",
                                  "h.local",
                                  {"10.0.0.1"},
                                  1,
                                  TxtRecord({"Key=first", "key=second", "KEY=third"}),
                                  "Host    = h.local\n"
                                  "Address = 10.0.0.1\n"
                                  "Port    = 1\n"
                                  "TXT     = (3)\n"
                                  "=========================================\n"
                                  "Key     = first\n"
                                  "key     = second\n"
                                  "KEY     = third"},
                      DetailsCase{"BooleanAttributeShowsItsKeyAndAnEmptyValueItsEquals",
                                  "h.local",
                                  {},
                                  2,
                                  TxtRecord({"flag", "k=v", "empty="}),
                                  "Host    = h.local\n"
                                  "Port    = 2\n"
                                  "TXT     = (3)\n"
                                  "=========================================\n"
                                  "flag\n"
                                  "k       = v\n"
                                  "empty   = "},
                      DetailsCase{"StringsWithoutAKeyAreShownAsTheyAreAndWidenNoLabel",
                                  "h.local",
                                  {},
                                  3,
                                  TxtRecord({"a_boolean_longer_than_seven", "=anon", "", "k=v"}),
                                  "Host    = h.local\n"
                                  "Port    = 3\n"
                                  "TXT     = (4)\n"
                                  "=========================================\n"
                                  "a_boolean_longer_than_seven\n"
                                  "=anon\n"
                                  "\n"
                                  "k       = v"},
                      DetailsCase{"ValueHoldingEqualsKeepsIt",
                                  "h.local",
                                  {},
                                  4,
                                  TxtRecord({"q=a=b"}),
                                  "Host    = h.local\n"
                                  "Port    = 4\n"
                                  "TXT     = (1)\n"
                                  "=========================================\n"
                                  "q       = a=b"},
                      DetailsCase{"MarkupAndControlCharactersStayPlainText",
                                  "<b>h</b>\x1b[31m.local",
                                  {"10.0.0.1"},
                                  4,
                                  TxtRecord({"<i>=<a href='x'>y</a>\x07",
                                             "bidi=\xE2\x80\xAE"
                                             "abc",
                                             "nl=a\nb"}),
                                  "Host    = <b>h</b>\\x1B[31m.local\n"
                                  "Address = 10.0.0.1\n"
                                  "Port    = 4\n"
                                  "TXT     = (3)\n"
                                  "=========================================\n"
                                  "<i>     = <a href='x'>y</a>\\x07\n"
                                  "bidi    = \\xE2\\x80\\xAEabc\n"
                                  "nl      = a\\x0Ab"},
                      DetailsCase{"Utf8ValueAsTextOtherBytesOneCharacterEach",
                                  "h.local",
                                  {},
                                  5,
                                  TxtRecord({"utf8=caf\xC3\xA9", "latin1=caf\xE9", "c1=\x85z\xE9"}),
                                  "Host    = h.local\n"
                                  "Port    = 5\n"
                                  "TXT     = (3)\n"
                                  "=========================================\n"
                                  "utf8    = caf\xC3\xA9\n"
                                  "latin1  = caf\xC3\xA9\n"
                                  "c1      = \\x85z\xC3\xA9"},
                      DetailsCase{"WideKeyCountsCharactersNotBytes",
                                  "h.local",
                                  {},
                                  6,
                                  TxtRecord({"\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9=1"}),
                                  "Host    = h.local\n"
                                  "Port    = 6\n"
                                  "TXT     = (1)\n"
                                  "=========================================\n"
                                  "\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9  = 1"}),
    [](const ::testing::TestParamInfo<DetailsCase>& info) { return std::string(info.param.name); });

// The first record holds a zero byte, so its length is passed explicitly: 1+3 bytes for a=1, 1 for
// the empty string and 1+3 for b=2 make 9. Without that count the std::string would end at the
// zero byte and b=2 would never reach the constructor. The literals are split after each length so
// that a following hex digit is not read as part of the escape.
TEST(FoundInstance, CutsTheTxtRecordIntoItsStrings) {
  // An empty string inside the record is one of its strings; a length past
  // the end keeps what remains; the record of one zero byte holds none.
  EXPECT_EQ(TFoundInstance("n", "h", {}, 0,
                           std::string("\x03"
                                       "a=1"
                                       "\x00"
                                       "\x03"
                                       "b=2",
                                       9))
                .FText,
            (QStringList{"a=1", "", "b=2"}));
  // The length byte says nine but only three bytes follow, so the cut has to stop at the end of
  // the record and keep abc.
  EXPECT_EQ(TFoundInstance("n", "h", {}, 0,
                           "\x09"
                           "abc")
                .FText,
            QStringList{"abc"});
  // The explicit length of 1 matters: built from the literal alone the string would be empty and
  // repeat the next check. A zero byte that is the entire record yields no string, whereas the one
  // between two strings above yields an empty entry.
  EXPECT_EQ(TFoundInstance("n", "h", {}, 0, std::string("\0", 1)).FText, QStringList{});
  // A record of no bytes at all gives the same empty list, and there is no length byte to read.
  EXPECT_EQ(TFoundInstance("n", "h", {}, 0, "").FText, QStringList{});
}

// Names are treated differently from TXT strings. The byte 0xE9, which is not valid UTF-8 here, is
// expected as the four visible characters \xE9, while in a TXT value it turns into the letter é.
// Only the escape byte of the terminal sequence is replaced; the "[2J" after it stays as ordinary
// text.
TEST(FoundInstance, NameHostAndAddressesAreShownEscaped) {
  const TFoundInstance instance("Evil\x1b[2J\xE9", "h\x07", {"10.0.0.1\x7f"}, 0, "");
  EXPECT_EQ(instance.FName.toStdString(), "Evil\\x1B[2J\\xE9");
  EXPECT_EQ(instance.FHost.toStdString(), "h\\x07");
  EXPECT_EQ(instance.FAddresses, QStringList{"10.0.0.1\\x7F"});
}

// A single TXT string without its length byte, and the UTF-8 text it is shown as.
struct DisplayCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class TxtDisplay : public ::testing::TestWithParam<DisplayCase> {};

// Calls the conversion directly, without an instance or a layout, so a failure here points at the
// decoding and not at the alignment.
TEST_P(TxtDisplay, Utf8WhenValidElseOneCharacterPerByte) {
  EXPECT_EQ(TxtStringForDisplay(GetParam().bytes), GetParam().shown);
}

// The choice is made for the string as a whole. In "n=" followed by 0xC3 the last byte opens a
// UTF-8 sequence that never ends, so the string is read as Latin-1 and 0xC3 becomes Ã, written
// 0xC3 0x83. Control characters are escaped in either reading, but by the bytes received: U+0085
// sent as UTF-8 shows two escapes, the single byte 0x85 shows one.
INSTANTIATE_TEST_SUITE_P(Cases, TxtDisplay,
                         ::testing::Values(DisplayCase{"Ascii", "k=v", "k=v"},
                                           DisplayCase{"ValidUtf8", "n=M\xC3\xBCller", "n=M\xC3\xBCller"},
                                           DisplayCase{"Latin1Byte", "n=M\xFCller", "n=M\xC3\xBCller"},
                                           DisplayCase{"TruncatedUtf8IsLatin1", "n=\xC3", "n=\xC3\x83"},
                                           DisplayCase{"C0InUtf8",
                                                       "a\x1b"
                                                       "b",
                                                       "a\\x1Bb"},
                                           DisplayCase{"C1InUtf8EscapedAsItsBytes", "a\xC2\x85", "a\\xC2\\x85"},
                                           DisplayCase{"C1ByteInLatin1EscapedAsTheByte", "a\x85\xFF", "a\\x85\xC3\xBF"},
                                           DisplayCase{"DelInLatin1", "\x7f\xE9", "\\x7F\xC3\xA9"}),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) {
                           // Names the tests after their rows instead of numbering them, so a row
                           // can be inserted without renaming the others.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvel

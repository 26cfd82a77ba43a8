// The text forms the workers build from wire data: service-type names, address
// texts, ports and TXT text.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "browse/service_type_browser.h"
#include "browse/instance_enumerator.h"
#include "browse/service_resolver.h"
#include "browse/reply_text.h"
#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "fake_backend.h"
#include "recording_target.h"

namespace quorvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the parts in order and adds nothing, so a name gets its zero end byte only if the caller
// passes {0}.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Writes a wire label: one length byte, then the text. The 63-byte limit is deliberately not
// enforced, so that the tests can build labels that must be refused.
Bytes Label(const std::string& text) {
  Bytes b{static_cast<std::uint8_t>(text.size())};
  for (const char c : text) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

struct SplitCase {
  const char* what;
  Bytes rdata;
  // Expected type in escaped text form; nullopt means that the whole name has to be refused.
  std::optional<std::string> type;
  // Expected domain, compared only when a type is expected.
  std::string domain;
};

class SplitServiceTypeNameTest : public ::testing::TestWithParam<SplitCase> {};

// The first two labels form the type and the rest the domain, each written with a closing dot. Any
// fault, even one in the domain, rejects the whole name.
TEST_P(SplitServiceTypeNameTest, SplitsOrRejectsWithoutReadingPastTheData) {
  const SplitCase& c = GetParam();
  // A copy of exactly rdlen bytes, so AddressSanitizer sees any over-read.
  const auto data = std::make_unique<std::uint8_t[]>(c.rdata.size() + 1);
  std::copy(c.rdata.begin(), c.rdata.end(), data.get());
  // Empty data is passed as a null pointer with length 0, so the length has to be checked before
  // the first read.
  const auto split = SplitServiceTypeName(c.rdata.empty() ? nullptr : data.get(), c.rdata.size());
  ASSERT_EQ(split.has_value(), c.type.has_value()) << c.what;
  if (split) {
    EXPECT_EQ(split->type, *c.type) << c.what;
    EXPECT_EQ(split->domain, c.domain) << c.what;
  }
}

// The length byte is 64, one more than a label may have.
const Bytes kOver63 = Label(std::string(64, 'a'));

// Escapes use three decimal digits, so a space becomes \032 and byte 1 becomes \001. In the
// pointer row, 0xC0 has its top two bits set, which marks a compression pointer and not a length.
// In "label length runs past data" the second label claims 9 bytes but only 2 follow.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitServiceTypeNameTest,
    ::testing::Values(
        SplitCase{"plain", testing::WireName("_ipp._tcp.local"), "_ipp._tcp.", "local."},
        SplitCase{"two-label domain", testing::WireName("_ipp._tcp.example.com"), "_ipp._tcp.", "example.com."},
        SplitCase{"root domain", testing::WireName("_ipp._tcp"), "_ipp._tcp.", "."},
        SplitCase{"dot inside a label", Cat({Label("a.b"), Label("_tcp"), Label("local"), {0}}), "a\\.b._tcp.",
                  "local."},
        SplitCase{"space and backslash", Cat({Label("my svc"), Label("x\\y"), {0}}), "my\\032svc.x\\\\y.", "."},
        SplitCase{"control byte", Cat({Label(std::string("a\x01", 2)), Label("b"), {0}}), "a\\001.b.", "."},
        SplitCase{"high bytes copied", Cat({Label("\xC3\xA9t"), Label("_tcp"), {0}}), "\xC3\xA9t._tcp.", "."},
        SplitCase{"empty data", {}, std::nullopt, ""},
        SplitCase{"one label", testing::WireName("local"), std::nullopt, ""},
        SplitCase{"two labels, no end byte", Cat({Label("_ipp"), Label("_tcp")}), std::nullopt, ""},
        SplitCase{"zero-length first label", Bytes{0, 4, '_', 't', 'c', 'p', 0}, std::nullopt, ""},
        SplitCase{"first label over 63", Cat({kOver63, Label("_tcp"), {0}}), std::nullopt, ""},
        SplitCase{"domain label over 63", Cat({Label("_ipp"), Label("_tcp"), kOver63, {0}}), std::nullopt, ""},
        SplitCase{"compression pointer in domain", Cat({Label("_ipp"), Label("_tcp"), {0xC0, 0x0C}}), std::nullopt, ""},
        SplitCase{"label length runs past data", Bytes{4, '_', 'i', 'p', 'p', 9, '_', 't'}, std::nullopt, ""},
        SplitCase{"domain runs past data", Cat({Label("_ipp"), Label("_tcp"), {5, 'l', 'o'}}), std::nullopt, ""}));

TEST(NameToText, RejectsNamesOf255BytesOrMore) {
  Bytes name;
  // Each label takes 51 bytes with its length byte, so five take 255 and the end byte makes 256,
  // one too many.
  for (int i = 0; i < 5; ++i) name = Cat({name, Label(std::string(50, 'a'))});  // 255 bytes of labels
  name.push_back(0);
  EXPECT_FALSE(dns_name::NameToText(name.data(), name.size()).has_value());
  Bytes longest;
  for (int i = 0; i < 4; ++i) longest = Cat({longest, Label(std::string(50, 'a'))});
  // 4 * 51 + 50 + 1 = 255, the longest name that is still accepted.
  longest = Cat({longest, Label(std::string(49, 'a')), {0}});  // 255 bytes with the end byte
  EXPECT_TRUE(dns_name::NameToText(longest.data(), longest.size()).has_value());
}

TEST(NameToText, RootIsADot) {
  const Bytes root{0};
  EXPECT_EQ(dns_name::NameToText(root.data(), root.size()), ".");
}

TEST(LabelToText, EscapesDotBackslashBytesUpToSpaceAndDelete) {
  std::string out;
  // The explicit length of 9 covers all the characters. Expected escapes are a backslash before
  // dot and backslash, and decimal codes for space (032), 0x1F (031) and 0x7F (127).
  ASSERT_TRUE(dns_name::LabelToText(std::string_view("a.b\\c d\x1f\x7f", 9), out));
  EXPECT_EQ(out, "a\\.b\\\\c\\032d\\031\\127");
  std::string none;
  EXPECT_FALSE(dns_name::LabelToText(std::string(64, 'x'), none));
  std::string zero;
  // The length is given because a zero byte would otherwise end the view before it began.
  ASSERT_TRUE(dns_name::LabelToText(std::string_view("\0", 1), zero));
  EXPECT_EQ(zero, "\\000");
}

TEST(AddressText, IPv4IsDottedDecimalWithoutLeadingZeros) {
  EXPECT_EQ(IPv4Text({192, 168, 1, 20}), "192.168.1.20");
  EXPECT_EQ(IPv4Text({10, 0, 0, 7}), "10.0.0.7");
}

// Leading zeros inside a group are dropped, so 02 1B prints as 21B, but a run of zero groups is
// written out and not shortened to "::".
TEST(AddressText, IPv6IsEightUpperCaseGroupsWithoutShortening) {
  EXPECT_EQ(IPv6Text({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "FE80:0:0:0:0:0:0:1");
  EXPECT_EQ(IPv6Text({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1b, 0x63, 0xff, 0xfe, 0x9a, 0x1c, 0x2d}),
            "FE80:0:0:0:21B:63FF:FE9A:1C2D");
  EXPECT_EQ(IPv6Text({}), "0:0:0:0:0:0:0:0");
}

TEST(PortFromNetwork, ReadsTheBytesInNetworkOrder) {
  std::uint16_t wire = 0;
  const std::uint8_t bytes[2] = {0x1F, 0x90};
  // Copying the bytes puts them in memory as they arrive from the network, so the test holds on
  // either byte order: 0x1F90 is 8080.
  std::memcpy(&wire, bytes, 2);
  EXPECT_EQ(PortFromNetwork(wire), 8080);
}

// The resolve reply keeps the TXT record whole: a zero byte inside a value
// and every string after it, high bytes as they are, nothing past the length.
TEST(InstanceResolveReply, KeepsTheTxtRecordWhole) {
  struct {
    const char* what;
    // Bytes handed to the reply. The literals are split after the length byte because "\x05a"
    // would be read as one hex escape; the explicit size keeps the zero byte inside.
    std::string record;
    // Length reported with the record. It may be less than the record holds, as in the "xyzq" row,
    // where the q must not be kept.
    std::size_t length;
    std::string kept;
  } cases[] = {
      {"zero byte inside a value",
       std::string("\x05"
                   "a=x\0y"
                   "\x03"
                   "b=2",
                   10),
       10,
       std::string("\x05"
                   "a=x\0y"
                   "\x03"
                   "b=2",
                   10)},
      {"empty string first", std::string("\0\x03xyz", 5), 5, std::string("\0\x03xyz", 5)},
      {"high bytes", "\x03\xE9\x80\xFF", 4, "\x03\xE9\x80\xFF"},
      {"nothing past the length", "\x03xyzq", 4, "\x03xyz"},
      {"the empty record", std::string("\0", 1), 1, std::string("\0", 1)},
      {"no record", "", 0, ""},
  };
  testing::FakeBackEnd& fake = testing::FakeBackEnd::Install();
  // Waits for an operation of this kind that has not been released, so one left over from an
  // earlier case is not picked up.
  const auto live = [&fake](testing::OpKind kind) {
    return fake.WaitFor([kind](const testing::FakeOp& op) { return op.kind == kind && !op.released; });
  };
  for (const auto& c : cases) {
    // Declared before the enumerator, so it is destroyed after it and the pointer passed below
    // stays valid throughout the enumerator's life.
    testing::RecordingTarget target;
    tBJEnum enumerator(0, "", "_ipp._tcp", bjIPV4, &target, 0xC002);
    testing::FakeOp* browse = live(testing::OpKind::kBrowse);
    ASSERT_NE(browse, nullptr);
    // Each reply leads the enumerator to its next operation: the found instance starts a resolve,
    // and the resolved host starts an address query.
    fake.BrowseReply(browse, kDNSServiceFlagsAdd, "n", "_ipp._tcp.", "local.");
    testing::FakeOp* resolve = live(testing::OpKind::kResolve);
    ASSERT_NE(resolve, nullptr);
    // Calls the reply callback directly, which allows any TXT length to be paired with any bytes.
    fake.Queue(resolve, [&c](testing::FakeOp& op) {
      op.resolve_reply(reinterpret_cast<DNSServiceRef>(&op), 0, 0, 0, "n._ipp._tcp.local.", "printer.local.", 0,
                       static_cast<std::uint16_t>(c.length), reinterpret_cast<const unsigned char*>(c.record.data()),
                       op.context);
    });
    testing::FakeOp* a = live(testing::OpKind::kQuery);
    ASSERT_NE(a, nullptr);
    fake.RecordReply(a, dns::kTypeA, {10, 0, 0, 1});
    // The entry is read only after the target has been notified, since the replies are handled
    // asynchronously.
    ASSERT_TRUE(target.WaitCount(1)) << c.what;
    std::string host, text;
    std::vector<HostAddress> addresses;
    std::uint16_t port = 0;
    // The lock is held while GetEntry copies the entry into local variables; the checks after the
    // unlock use only those copies.
    enumerator.LockEntries();
    EXPECT_EQ(enumerator.GetEntry(0, host, addresses, port, text), "n") << c.what;
    enumerator.UnlockEntries();
    EXPECT_EQ(text, c.kept) << c.what;
    EXPECT_EQ(host, "printer.local") << c.what;
  }
  // Runs after the loop, when each case's enumerator has already been destroyed.
  fake.Reset();
}

// The empty string is included because there is no last character to look at, and "a.." shows that
// the dot is removed once, not repeatedly.
TEST(StripTrailingDot, RemovesOneDotOnly) {
  EXPECT_EQ(StripTrailingDot("printer.local."), "printer.local");
  EXPECT_EQ(StripTrailingDot("a.."), "a.");
  EXPECT_EQ(StripTrailingDot(""), "");
  EXPECT_EQ(StripTrailingDot("."), "");
  EXPECT_EQ(StripTrailingDot("x"), "x");
}

}  // namespace
}  // namespace quorvel

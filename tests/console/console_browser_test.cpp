// The console browser without a network: its text safety, its command line,
// and a whole --list run against the scripted back-end.
#include "console/console_browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "browse/worker_limits.h"
#include "console/browser_options.h"
#include "console/console_register.h"
#include "console/instance_json.h"
#include "console/peer_text.h"
#include "console_capture.h"
#include "fake_backend.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::OpKind;

// The texts are std::string, not char pointers, because one row holds a zero byte that would end a
// C string early; what is only the label printed on failure.
struct EscapeCase {
  const char* what;
  std::string in;
  std::string out;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// An exact comparison checks both directions: harmless text must come back unchanged, and a
// refused byte must come back as a backslash, x and two uppercase hex digits.
TEST_P(EscapeTest, PeerTextCannotReachTheTerminalRaw) {
  EXPECT_EQ(EscapeForTerminal(GetParam().in), GetParam().out) << GetParam().what;
}

// Well-formed UTF-8 passes, but control characters and the bidi override are escaped byte by byte
// even when validly encoded: C2 9B becomes \xC2\x9B. Malformed input, such as the overlong C0 AF
// or the surrogate ED A0 80, is escaped the same way, without swallowing the text after it, as
// "\x80z" shows. Some literals are split because a hex escape takes in as many hex digits as
// follow: "\x9B2J" in one piece would be read as \x9B2. The NUL row gives its length, 3, for the
// constructor would otherwise stop at the zero byte.
INSTANTIATE_TEST_SUITE_P(Table, EscapeTest,
                         ::testing::Values(EscapeCase{"plain ASCII", "My Printer", "My Printer"},
                                           EscapeCase{"valid UTF-8 kept", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8",
                                                      "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8"},
                                           EscapeCase{"escape sequence", "a\x1b[31mred", "a\\x1B[31mred"},
                                           EscapeCase{"newline and tab", "a\nb\tc", "a\\x0Ab\\x09c"},
                                           EscapeCase{"NUL", std::string("a\0b", 3), "a\\x00b"},
                                           EscapeCase{"DEL", "a\x7f", "a\\x7F"},
                                           EscapeCase{"C1 CSI",
                                                      "a\xC2\x9B"
                                                      "2J",
                                                      "a\\xC2\\x9B2J"},
                                           EscapeCase{"bidi override",
                                                      "a\xE2\x80\xAE"
                                                      "b",
                                                      "a\\xE2\\x80\\xAEb"},
                                           EscapeCase{"lone latin-1 byte", "caf\xE9", "caf\\xE9"},
                                           EscapeCase{"truncated sequence at end", "a\xE2\x82", "a\\xE2\\x82"},
                                           EscapeCase{"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
                                           EscapeCase{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                                           EscapeCase{"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
                                           EscapeCase{"stray continuation", "\x80z", "\\x80z"}));

// JSON quoting and terminal escaping are separate layers. The last check applies both in the order
// the listing needs: the ESC byte first becomes the four characters \x1B, then JSON doubles the
// backslash, so a reader of the JSON gets the visible escape back and not the control byte.
TEST(JsonString, QuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString(std::string("\x01", 1)), "\"\\u0001\"");
  EXPECT_EQ(JsonString(EscapeForTerminal("\x1b")), "\"\\\\x1B\"");
}

TEST(TxtStrings, SplitsLengthPrefixedStringsAndStopsAtTheEnd) {
  // Length 6 takes "path=/" and length 3 takes "a=b". The literal is broken after \x03 because the
  // following a is itself a hex digit.
  EXPECT_EQ(TxtStrings("\x06path=/\x03"
                       "a=b"),
            (std::vector<std::string>{"path=/", "a=b"}));
  EXPECT_EQ(TxtStrings(""), std::vector<std::string>{});
  // A length running past the text gives what is there, and nothing more.
  EXPECT_EQ(TxtStrings("\x09"
                       "abc"),
            std::vector<std::string>{"abc"});
  // Bytes as they are, zero bytes included; an empty string is a string, but
  // the record of one zero byte is the empty record.
  EXPECT_EQ(TxtStrings("\x02\xE9\xFF"), std::vector<std::string>{"\xE9\xFF"});
  // The explicit 7 covers the bytes 3, a, =, 0, then 0, then 1, b. The first zero is data inside a
  // string of length 3, the second is a length byte that yields the empty string between the two
  // others.
  EXPECT_EQ(TxtStrings(std::string("\x03"
                                   "a=\0"
                                   "\0"
                                   "\x01"
                                   "b",
                                   7)),
            (std::vector<std::string>{std::string("a=\0", 3), "", "b"}));
  EXPECT_EQ(TxtStrings(std::string("\0", 1)), std::vector<std::string>{});
}

// The default values are those expected of a bare --list, so a row names only what it changes. For
// a row with ok false they are not looked at.
struct ParseCase {
  const char* what;
  std::vector<std::string> args;
  bool ok;
  ConsoleOptions::Mode mode = ConsoleOptions::Mode::kList;
  double wait = 5, quiet = 1;
  bool json = false;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, AcceptsOnlyWellFormedCommandLines) {
  const ParseCase& c = GetParam();
  std::string error;
  const auto options = ParseConsoleOptions(c.args, error);
  // Must be fatal: the checks further down read through options, which holds nothing after a
  // refusal.
  ASSERT_EQ(options.has_value(), c.ok) << c.what << ": " << error;
  if (!options) {
    // A refusal has to explain itself in a single line without a line break of its own.
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    return;
  }
  EXPECT_EQ(options->mode, c.mode) << c.what;
  EXPECT_DOUBLE_EQ(options->wait_seconds, c.wait) << c.what;
  EXPECT_DOUBLE_EQ(options->quiet_seconds, c.quiet) << c.what;
  EXPECT_EQ(options->json, c.json) << c.what;
}

using M = ConsoleOptions::Mode;
// Switches and the FORCE=4 word may come in either order, and ".25" needs no leading zero. A
// number must use up its whole argument, so "2s" fails, and "nan" and "inf" fail although the
// usual C conversions would take them. --wait is refused with --watch, as is a second mode.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    ::testing::Values(
        ParseCase{"defaults", {"--list"}, true},
        ParseCase{
            "fractions", {"--list", "--wait", "0.5", "--quiet", ".25", "--json"}, true, M::kList, 0.5, 0.25, true},
        ParseCase{"force anywhere", {"FORCE=4", "--watch"}, true, M::kWatch},
        ParseCase{"help", {"--help"}, true, M::kHelp}, ParseCase{"unknown switch", {"--list", "--bogus"}, false},
        ParseCase{"stray word", {"--list", "now"}, false}, ParseCase{"missing value", {"--list", "--wait"}, false},
        ParseCase{"letters", {"--list", "--wait", "abc"}, false},
        ParseCase{"negative", {"--list", "--quiet", "-1"}, false},
        ParseCase{"not a number", {"--list", "--wait", "nan"}, false},
        ParseCase{"infinite", {"--list", "--wait", "inf"}, false},
        ParseCase{"trailing text", {"--list", "--wait", "2s"}, false},
        ParseCase{"wait with watch", {"--watch", "--wait", "2"}, false},
        ParseCase{"two modes", {"--list", "--watch"}, false},
        ParseCase{"escape in unknown", {"--list", "\x1b[2J"}, false}));

TEST(ConsoleCommandLine, ErrorNamesTheUnknownParameterEscaped) {
  std::string error;
  // The unknown word carries a raw ESC, which would act on the terminal if the message repeated it
  // as typed.
  ASSERT_FALSE(ParseConsoleOptions({"--list", "\x1b[2J"}, error));
  EXPECT_EQ(error.find('\x1b'), std::string::npos);
}

// A whole --list run: the snapshot holds the resolved instance with every
// field, escaped, and leaves the unresolved one out; it comes as soon as the
// network has gone quiet, well before the --wait limit.
TEST(ConsoleList, SnapshotHoldsResolvedInstancesEscapedAsJson) {
  FakeBackEnd& fake = FakeBackEnd::Install();
  ConsoleOptions options;
  options.mode = ConsoleOptions::Mode::kList;
  options.json = true;
  options.wait_seconds = 60;  // the quiet rule must end the run, not this
  options.quiet_seconds = 0.3;

  // The network is played from a second thread because CaptureConsole keeps this one busy until
  // the run ends. Each WaitFor holds the script until the browser has asked the matching question,
  // so the replies come in the order query, browse, resolve, address. A null operation ends the
  // script early and lets the join below return.
  std::thread network([&fake] {
    // Record type 12 is PTR: this is the question for the service types present, and its answer
    // makes the browser start a browse for the named type.
    FakeOp* meta = fake.WaitFor([](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 12; });
    if (meta == nullptr) return;
    fake.RecordReply(meta, 12, testing::WireName("_qtest._tcp.local"));
    FakeOp* browse = fake.WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
    if (browse == nullptr) return;
    // The name carries both kinds of trouble: an ESC sequence and a lone byte E9 that is not valid
    // UTF-8.
    fake.BrowseReply(browse, kDNSServiceFlagsAdd, "Evil\x1b[2J\xE9", "_qtest._tcp.", "local.");
    FakeOp* resolve = fake.WaitFor([](const FakeOp& op) { return op.kind == OpKind::kResolve; });
    if (resolve == nullptr) return;
    // The port is given as its two bytes in network order: 0x1F90 is 8080. The TXT bytes are
    // length-prefixed, 6 for "path=/" and 3 for "x=" with the byte E9.
    fake.ResolveReply(resolve, "host\x07.local.", 0x1F, 0x90, {6, 'p', 'a', 't', 'h', '=', '/', 3, 'x', '=', 0xE9});
    // Record type 1 is A, the address query for the resolved host.
    FakeOp* a = fake.WaitFor([](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 1; });
    if (a == nullptr) return;
    fake.RecordReply(a, 1, {10, 0, 0, 1});
  });
  const testing::ConsoleRun run = testing::CaptureConsole(options);
  network.join();

  EXPECT_EQ(run.code, 0);
  // The backslashes are doubled twice here, once for C++ and once for JSON, so \\\\x1B stands for
  // the visible text \x1B. The host loses its final dot while the type keeps it.
  EXPECT_EQ(run.output,
            "{\"backend\":2,\"types\":[{\"type\":\"_qtest._tcp.\",\"description\":\"\",\"instances\":["
            "{\"name\":\"Evil\\\\x1B[2J\\\\xE9\",\"host\":\"host\\\\x07.local\",\"port\":8080,"
            "\"addresses\":[{\"address\":\"10.0.0.1\",\"interface\":\"\",\"interfaces\":[]}],\"txt\":[\"path=/"
            "\",\"x=\\\\xE9\"]}]}]}\n");
  // The run has to release the operations it started before it returns.
  EXPECT_EQ(fake.LiveOps(), 0);
  fake.Reset();
}

// A type with more instances than an enumerator keeps: --list says once on
// standard error how many were left out and why, and nothing more.
TEST(ConsoleList, InstancesPastTheLimitAreSaidOnceWithHowMany) {
  FakeBackEnd& fake = FakeBackEnd::Install();
  // What has already been said outlasts a single run, so it is cleared here and again at the end;
  // otherwise one test could silence the notice of another.
  ResetLimitNotices();
  ConsoleOptions options;
  options.mode = ConsoleOptions::Mode::kList;
  options.wait_seconds = 3;
  // With the limit of 2000 this offers 2003 instances, so exactly 3 are left out.
  const int offered = static_cast<int>(kMaxInstancesPerType) + 3;
  std::thread network([&fake, offered] {
    FakeOp* meta = fake.WaitFor([](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 12; });
    if (meta == nullptr) return;
    fake.RecordReply(meta, 12, testing::WireName("_qmany._tcp.local"));
    FakeOp* browse = fake.WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
    if (browse == nullptr) return;
    for (int i = 0; i < offered; ++i) {
      // The names run from I0 to I2002 without a repeat, so that none is taken for an instance
      // already known.
      fake.BrowseReply(browse, kDNSServiceFlagsAdd, "I" + std::to_string(i), "_qmany._tcp.", "local.");
    }
  });
  // The notice goes to the process's standard error, not to the stream CaptureConsole keeps, so
  // descriptor 2 itself is pointed at a temporary file for the length of the run.
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  std::fflush(stderr);
  // The duplicate keeps the real standard error open, so it can be put back afterwards.
  const int saved = ::dup(2);
  ::dup2(::fileno(err), 2);
  const testing::ConsoleRun run = testing::CaptureConsole(options);
  // Flushed before the descriptor is put back, so that text still buffered lands in the temporary
  // file.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  network.join();
  // Descriptor 2 shared its file position with err, which therefore stands after the text written.
  std::rewind(err);
  std::string said;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, err)) > 0;) said.append(buffer, n);
  std::fclose(err);
  EXPECT_EQ(run.code, 0);
  // Comparing the whole text also proves that the notice came once and that nothing else was
  // printed.
  EXPECT_EQ(said, "quorvel: 3 instances not listed: at most 2000 of one service type are kept\n");
  fake.Reset();
  ResetLimitNotices();
}

// --register refuses a type not of the registrable form before any back-end
// is chosen, and says the rule.
TEST(RegisterCommandLine, ATypeOfAnotherFormIsRefusedNamingTheRule) {
  // The three types fail for different reasons: no leading underscores, too many labels, and a
  // control character within the name.
  for (const std::string type : {"ipp.tcp", "_a._b._c._d._tcp", "_ip\x01p._tcp"}) {
    const std::vector<std::string> args = {"--register", "Printer", type, "631"};
    std::string error;
    EXPECT_FALSE(ParseRegisterOptions(args, error)) << type;
    EXPECT_NE(error.find("_name._tcp or _name._udp, the name 1 to 15 letters, digits and hyphens"), std::string::npos)
        << error;
    EXPECT_EQ(error.find('\x01'), std::string::npos) << "control characters are shown escaped";
    // The whole command reports the refusal as exit code 2.
    EXPECT_EQ(RunRegisterCommand(args), 2) << type;
  }
  std::string error;
  // The same arguments with a well-formed type pass, so the refusals above are due to the type
  // alone.
  EXPECT_TRUE(ParseRegisterOptions({"--register", "Printer", "_ipp._tcp", "631"}, error)) << error;
}

// RFC 6763 section 6.4: "key=" is an empty value, "key" alone a boolean
// attribute, and the pairs go out in the order given (a key given again in
// other case takes the new value in the first one's place).
TEST(RegisterCommandLine, PairsKeepTheirOrderAndAnEmptyValueItsEqualsSign) {
  std::string error;
  const auto options = ParseRegisterOptions(
      {"--register", "P", "_ipp._tcp", "631", "txtvers=1", "rp=ipp/print", "note=", "Duplex", "NOTE=x", "empty="},
      error);
  ASSERT_TRUE(options) << error;
  // NOTE=x stands third, where note= was first given, in its new spelling. The length bytes are 9,
  // 12, 6, 6 and 6; Duplex has no equals sign and "empty=" keeps its own. The literal is split
  // before D and e, which a hex escape would take as digits.
  const std::string want =
      "\x09txtvers=1\x0crp=ipp/print\x06NOTE=x\x06"
      "Duplex\x06"
      "empty=";
  EXPECT_EQ(std::string(options->txt.begin(), options->txt.end()), want);
}

}  // namespace
}  // namespace quorvel

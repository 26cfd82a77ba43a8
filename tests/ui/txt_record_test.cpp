// A TXT record from the resolve reply to what both front-ends show: the
// console's --list --json and the window's details text, for a table of
// records a peer may send; and the record too long for any reply, refused
// by --register. The scripted back-end stands in for the network.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../console/console_capture.h"
#include "browse/instance_enumerator.h"
#include "console/console_browser.h"
#include "console/console_register.h"
#include "fake_backend.h"
#include "recording_target.h"
#include "ui/instance_details.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::OpKind;

constexpr const char* kType = "_qtxt._tcp";
constexpr std::uint32_t kInstanceMessage = 0xC123;

std::string Record(const std::vector<std::string>& strings) {
  std::string wire;
  for (const std::string& s : strings) wire += static_cast<char>(s.size()) + s;
  return wire;
}

const std::string kLongest = "long=" + std::string(250, 'v');  // 255 bytes, the most a length byte says

struct TxtCase {
  const char* name;     // the instance's name
  std::string record;   // as the resolve reply carries it
  std::string json;     // the instance's "txt" in --list --json
  std::string details;  // the details text after the Port line
};

const std::vector<TxtCase>& Cases() {
  static const std::vector<TxtCase> cases = {
      {"as reported", Record({std::string("a=x\0y", 5), "b=2", "flag", "Key=first", "key=second"}),
       R"(["a=x\\x00y","b=2","flag","Key=first","key=second"])",
       "TXT     = (5)\n"
       "=========================================\n"
       "a       = x\\x00y\n"
       "b       = 2\n"
       "flag\n"
       "Key     = first\n"
       "key     = second"},
      {"zero byte inside a value", Record({std::string("v=\0\0", 4), "w=1"}), R"(["v=\\x00\\x00","w=1"])",
       "TXT     = (2)\n"
       "=========================================\n"
       "v       = \\x00\\x00\n"
       "w       = 1"},
      {"empty string", Record({"a=1", "", "b=2"}), R"(["a=1","","b=2"])",
       "TXT     = (3)\n"
       "=========================================\n"
       "a       = 1\n"
       "\n"
       "b       = 2"},
      {"key without equals", Record({"duplex", "empty="}), R"(["duplex","empty="])",
       "TXT     = (2)\n"
       "=========================================\n"
       "duplex\n"
       "empty   = "},
      {"equals first", Record({"=orphan", "k=v"}), R"(["=orphan","k=v"])",
       "TXT     = (2)\n"
       "=========================================\n"
       "=orphan\n"
       "k       = v"},
      {"keys differing only in case", Record({"PaperSize=A4", "papersize=Letter", "PAPERSIZE"}),
       R"(["PaperSize=A4","papersize=Letter","PAPERSIZE"])",
       "TXT       = (3)\n"
       "=========================================\n"
       "PaperSize = A4\n"
       "papersize = Letter\n"
       "PAPERSIZE"},
      {"value of 255 bytes", Record({kLongest}), "[\"" + kLongest + "\"]",
       "TXT     = (1)\n"
       "=========================================\n"
       "long    = " +
           kLongest.substr(5)},
      {"empty record", std::string("\0", 1), "[]", ""},
  };
  return cases;
}

std::string Host(std::size_t i) { return "h" + std::to_string(i) + ".local"; }
std::uint8_t Octet(std::size_t i) { return static_cast<std::uint8_t>(i + 1); }

// Plays the network for one browse of kType: every case's instance is found
// first (so that none is complete before all are), then each resolves with
// its record and gets one address.
void AnswerBrowse(FakeBackEnd& fake, FakeOp* browse) {
  const auto& cases = Cases();
  for (const TxtCase& c : cases) {
    fake.BrowseReply(browse, kDNSServiceFlagsAdd, c.name, std::string(kType) + ".", "local.");
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = cases[i].name;
    FakeOp* resolve = fake.WaitFor([&](const FakeOp& op) { return op.kind == OpKind::kResolve && op.name == name; });
    ASSERT_NE(resolve, nullptr) << name;
    fake.ResolveReply(resolve, Host(i) + ".", 0, 80,
                      std::vector<std::uint8_t>(cases[i].record.begin(), cases[i].record.end()));
    const std::string host = Host(i);
    FakeOp* a =
        fake.WaitFor([&](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 1 && op.name == host; });
    ASSERT_NE(a, nullptr) << name;
    fake.RecordReply(a, 1, {10, 0, 0, Octet(i)});
  }
}

class TxtRecordShown : public ::testing::Test {
 protected:
  void SetUp() override { fake_ = &FakeBackEnd::Install(); }
  void TearDown() override {
    EXPECT_EQ(fake_->LiveOps(), 0);
    fake_->Reset();
  }
  FakeBackEnd* fake_ = nullptr;
};

TEST_F(TxtRecordShown, ConsoleListsEveryStringEscaped) {
  ConsoleOptions options;
  options.json = true;
  options.wait_seconds = 60;  // the quiet rule ends the run
  options.quiet_seconds = 0.3;
  std::thread network([this] {
    FakeOp* meta = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kQuery && op.rrtype == 12; });
    ASSERT_NE(meta, nullptr);
    fake_->RecordReply(meta, 12, testing::WireName(std::string(kType) + ".local"));
    FakeOp* browse = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
    ASSERT_NE(browse, nullptr);
    AnswerBrowse(*fake_, browse);
  });
  const testing::ConsoleRun run = testing::CaptureConsole(options);
  network.join();

  EXPECT_EQ(run.code, 0);
  const std::string& text = run.output;
  const auto& cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string instance = std::string("{\"name\":\"") + cases[i].name + "\",\"host\":\"" + Host(i) +
                                 "\",\"port\":80,\"addresses\":[{\"address\":\"10.0.0." + std::to_string(Octet(i)) +
                                 "\",\"interface\":\"\",\"interfaces\":[]}],\"txt\":" + cases[i].json + "}";
    EXPECT_NE(text.find(instance), std::string::npos) << cases[i].name << "\nwanted " << instance << "\nin " << text;
  }
}

TEST_F(TxtRecordShown, DetailsShowEveryStringAsItIs) {
  testing::RecordingTarget target;
  auto enumerator = std::make_unique<tBJEnum>(0, "", kType, bjIPBoth, &target, kInstanceMessage);
  FakeOp* browse = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
  ASSERT_NE(browse, nullptr);
  AnswerBrowse(*fake_, browse);
  const auto& cases = Cases();
  ASSERT_TRUE(target.WaitCount(static_cast<int>(cases.size()))) << "every instance got its address";

  // As the window builds its rows: one GetEntry each, under the lock.
  std::vector<std::unique_ptr<TFoundInstance>> rows(cases.size());
  const int count = enumerator->LockEntries();
  for (int i = 0; i < count; ++i) {
    std::string host, text;
    std::vector<HostAddress> addresses;
    std::uint16_t port = 0;
    const std::string name = enumerator->GetEntry(i, host, addresses, port, text);
    std::vector<std::string> texts;
    for (const HostAddress& a : addresses) texts.push_back(a.text);
    for (std::size_t c = 0; c < cases.size(); ++c) {
      if (name == cases[c].name) rows[c] = std::make_unique<TFoundInstance>(name, host, texts, port, text);
    }
  }
  enumerator->UnlockEntries();
  enumerator.reset();

  for (std::size_t c = 0; c < cases.size(); ++c) {
    ASSERT_NE(rows[c], nullptr) << cases[c].name;
    const std::string address = "10.0.0." + std::to_string(Octet(c));
    // The label column is that of the TXT line, 7 wide ("Address") without one.
    const std::size_t width = cases[c].details.empty() ? 7 : cases[c].details.find(" = ");
    const auto label = [width](const std::string& name) {
      return name + std::string(width - name.size(), ' ') + " = ";
    };
    std::string want = label("Host") + Host(c) + "\n" + label("Address") + address + "\n" + label("Port") + "80";
    if (!cases[c].details.empty()) want += "\n" + cases[c].details;
    EXPECT_EQ(InstanceDetailsText(*rows[c]).toStdString(), want) << cases[c].name;
  }
}

// 256 strings of 255 bytes make 65,536 bytes, one more than a 16-bit length
// says: --register names the pair that passed it and publishes nothing.
TEST(TxtRecordRegistered, SixtyFourKilobytesOfPairsAreRefusedNamingThePair) {
  std::vector<std::string> args = {"--register", "Big", "_qtxt._tcp", "80"};
  for (int n = 0; n < 257; ++n) {
    char key[8];
    std::snprintf(key, sizeof key, "k%03d", n);
    args.push_back(std::string(key) + "=" + std::string(250, 'v'));
  }
  std::string error;
  EXPECT_FALSE(ParseRegisterOptions(args, error));
  EXPECT_EQ(error, "TXT pair 256 (k255=...) makes the TXT record longer than 65535 bytes");
  EXPECT_EQ(RunRegisterCommand(args), 2) << "refused before any back-end is chosen";

  args.resize(4 + 255);
  ASSERT_TRUE(ParseRegisterOptions(args, error)) << error;
  EXPECT_EQ(ParseRegisterOptions(args, error)->txt.size(), 65280u);
}

}  // namespace
}  // namespace quorvel

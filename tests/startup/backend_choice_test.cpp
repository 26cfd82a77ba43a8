// The start-up warning, recorded through the message-box function.
#include "startup/backend_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "startup/dns_sd.h"

namespace quorvel {
namespace {

struct Shown {
  std::string caption;
  std::string text;
  platform::MessageBoxIcon icon;
};

// Replaces the message box with a recorder that answers Ok at once, so the tests neither open a
// window nor wait for a user.
class StartupWarning : public ::testing::Test {
 protected:
  void SetUp() override {
    // The chosen back end is state of the whole process, so one left by an earlier test is let go
    // first.
    ReleaseBackEnd();
    previous_ = platform::SetMessageBoxFunction(
        [this](const std::string& caption, const std::string& text, platform::MessageBoxIcon icon) {
          shown_.push_back({caption, text, icon});
          return platform::MessageBoxResult::Ok;
        });
  }
  void TearDown() override {
    // The recorder holds a pointer to this fixture, so it must be replaced before the fixture is
    // destroyed.
    platform::SetMessageBoxFunction(std::move(previous_));
    ReleaseBackEnd();
    unsetenv("QUORVEL_DNSSD_LIBRARY");
  }
  std::vector<Shown> shown_;
  platform::MessageBoxFunction previous_;
};

TEST_F(StartupWarning, LibraryOnlyWithoutLibraryWarnsWithExactCaptionAndText) {
  setenv("QUORVEL_DNSSD_LIBRARY", "/nonexistent/quorvel/libdns_sd.so.1", 1);
  // Mode 3 allows the library alone, so with none to load the result is 0, no back end, and the
  // warning appears.
  EXPECT_EQ(ChooseBackEnd({"FORCE=3"}, "Quorvel"), 0);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "DNSSD.DLL not found!");
  // Two blanks after the first trade mark sign; both are U+2122. The program
  // named at the end is the product name the caller passes.
  EXPECT_EQ(
      shown_[0].text,
      "You need to install Apple\xE2\x84\xA2  <Bonjour> for Windows\xE2\x84\xA2 before you can fully use Quorvel!");
  EXPECT_EQ(shown_[0].icon, platform::MessageBoxIcon::Warning);
}

TEST(StartupWarningText, NamesWhateverProductTheVersionResourceGives) {
  EXPECT_THAT(StartupWarningText("Zq"), ::testing::EndsWith(" before you can fully use Zq!"));
}

struct QuietCase {
  const char* name;
  std::vector<std::string> args;
  const char* library;
  // 1 stands for the library, 2 for the built-in stack and 0 for no back end.
  std::uint16_t expected;
};

class NoWarning : public StartupWarning, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(NoWarning, WhenABackEndIsInUseOrNoneWasAskedFor) {
  setenv("QUORVEL_DNSSD_LIBRARY", GetParam().library, 1);
  EXPECT_EQ(ChooseBackEnd(GetParam().args, "Quorvel"), GetParam().expected);
  EXPECT_TRUE(shown_.empty());
}

constexpr const char* kMissing = "/nonexistent/quorvel/libdns_sd.so.1";

// The mode is cut to 16 bits: -1 becomes 65535, and 70000 - 65536 leaves 4464. Such unknown modes
// choose nothing and still stay quiet. In the last row the unreadable first FORCE settles on the
// default; had FORCE=3 counted, the missing library would have given 0 and a warning.
INSTANTIATE_TEST_SUITE_P(Modes, NoWarning,
                         ::testing::Values(QuietCase{"DefaultFallsBackSilently", {}, kMissing, 2},
                                           QuietCase{"LibraryFirstFallsBackSilently", {"FORCE=1"}, kMissing, 2},
                                           QuietCase{"BuiltInFirst", {"FORCE=2"}, kMissing, 2},
                                           QuietCase{"LibraryOnlyWithLibrary", {"FORCE=3"}, STUB_ALL, 1},
                                           QuietCase{"BuiltInOnly", {"FORCE=4"}, kMissing, 2},
                                           QuietCase{"ModeNine", {"FORCE=9"}, kMissing, 0},
                                           QuietCase{"MinusOneIsMode65535", {"FORCE=-1"}, kMissing, 0},
                                           QuietCase{"SeventyThousandIsMode4464", {"FORCE=70000"}, kMissing, 0},
                                           QuietCase{"UnreadableModeIsDefault", {"FORCE=abc", "FORCE=3"}, kMissing, 2}),
                         [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel

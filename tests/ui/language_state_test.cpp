// The language decision, the start-up step that records the user's language,
// and the poll that notices a change of the user's language.
#include "console/language_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "console/startup_sequence.h"
#include "platform/scoped_config_folder.h"
#include "ui/language_captions.h"
#include "ui/qstring_printer.h"

namespace quorvel {
namespace {

// Checks the language choice from the bare decision up to the captions. A table drives the
// decision on its own, then the fixture's tests feed a locale in through a private configuration
// folder, start the language state and poll it. The state outlives a single call, so each test
// starts it before it polls.
constexpr uint16_t kGermanGermany = 0x0407;
// The low ten bits of a language identifier hold the primary language: 0x0407, 0x0807 and 0x0C07
// all give 0x07, while 0x0409 gives 0x09.
constexpr uint16_t kGermanAustria = 0x0C07;
constexpr uint16_t kGermanSwitzerland = 0x0807;
constexpr uint16_t kEnglishUs = 0x0409;

struct DecisionCase {
  uint16_t setting;
  uint16_t userLanguage;
  bool german;
};

class UseGermanDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(UseGermanDecision, FollowsTheSettingAndInAutoTheUsersPrimaryLanguage) {
  const DecisionCase& c = GetParam();
  EXPECT_EQ(UseGerman(c.setting, c.userLanguage), c.german)
      << "setting " << c.setting << ", user language 0x" << std::hex << c.userLanguage;
}

// Auto with user language 0 falls to English, and so does a setting outside the known three (5,
// 0xFFFF), even for a German user.
INSTANTIATE_TEST_SUITE_P(Table, UseGermanDecision,
                         ::testing::Values(DecisionCase{kLanguageAuto, kGermanGermany, true},
                                           DecisionCase{kLanguageAuto, kGermanAustria, true},
                                           DecisionCase{kLanguageAuto, kGermanSwitzerland, true},
                                           DecisionCase{kLanguageAuto, kEnglishUs, false},
                                           DecisionCase{kLanguageAuto, 0, false},
                                           DecisionCase{kLanguageGerman, kEnglishUs, true},
                                           DecisionCase{kLanguageGerman, kGermanGermany, true},
                                           DecisionCase{kLanguageEnglish, kGermanGermany, false},
                                           DecisionCase{kLanguageEnglish, kEnglishUs, false},
                                           DecisionCase{5, kGermanGermany, false},
                                           DecisionCase{0xFFFF, kGermanAustria, false}));

class LanguageStateTest : public ::testing::Test {
 protected:
  testing::ScopedConfigFolder config_;
};

TEST_F(LanguageStateTest, StartUpStepRecordsTheUsersLanguageAndStartsInAuto) {
  testing::ScopedConfigFolder::SetLocale({}, {}, "de_AT.UTF-8");
  // A setting other than Auto beforehand, so that the Auto expected below can only come from the
  // step.
  SetLanguageSetting(kLanguageEnglish);
  const auto steps = ProgramStartupSteps();
  const auto step = std::ranges::find(steps, "language", &StartupStep::name);
  // Must stop the test here, as the iterator is dereferenced next.
  ASSERT_NE(step, steps.end());
  step->start();
  EXPECT_EQ(LastUserLanguage(), kGermanAustria);
  EXPECT_EQ(LanguageSetting(), kLanguageAuto);
  EXPECT_TRUE(UseGerman());
}

TEST_F(LanguageStateTest, PollReportsAChangeOfTheUsersLanguageOnce) {
  StartLanguageState();
  EXPECT_EQ(LastUserLanguage(), kEnglishUs);
  // A poll compares with the language last recorded, so without a change it reports nothing.
  EXPECT_FALSE(UserLanguageChanged());
  config_.WriteFile("locale.conf", "LANG=de_DE.UTF-8\n");
  EXPECT_TRUE(UserLanguageChanged());
  EXPECT_EQ(LastUserLanguage(), kGermanGermany);
  EXPECT_FALSE(UserLanguageChanged()) << "the same language reported as a change twice";
}

// What a poll tick does to the captions: only the automatic choice follows
// the user's language.
struct PollCase {
  uint16_t setting;
  bool germanBefore;
  bool germanAfter;
};

class PollCaptions : public LanguageStateTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollCaptions, ChangeOnlyInAuto) {
  const PollCase& c = GetParam();
  StartLanguageState();
  // Comes after the start, since the start-up step leaves the setting in Auto.
  SetLanguageSetting(c.setting);
  // Asks for the decision anew on each call, so the two calls can differ.
  const auto caption = [] { return CaptionsFor(UseGerman(), QStringLiteral("Quorvel"), 2).setupTabSheet; };
  const QString before = caption();
  EXPECT_EQ(UseGerman(), c.germanBefore);

  config_.WriteFile("locale.conf", "LANG=de_DE.UTF-8\n");
  // The change is reported under a fixed setting too; only the decision ignores it.
  ASSERT_TRUE(UserLanguageChanged());
  EXPECT_EQ(UseGerman(), c.germanAfter);
  // Auto goes from false to true, so the captions must differ; German stays true, so they must
  // match.
  EXPECT_EQ(caption() == before, c.germanBefore == c.germanAfter);
}

INSTANTIATE_TEST_SUITE_P(Settings, PollCaptions,
                         ::testing::Values(PollCase{kLanguageAuto, false, true}, PollCase{kLanguageGerman, true, true},
                                           PollCase{kLanguageEnglish, false, false}));

}  // namespace
}  // namespace quorvel

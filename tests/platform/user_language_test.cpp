// The user's default language identifier from the locale, and the override
// by the user's locale.conf that the program notices while it runs.
#include "platform/user_language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/scoped_config_folder.h"

namespace quorvel::platform {
namespace {

// The low ten bits of an identifier are the primary language and the bits above them the variant:
// 0x0C07 is 3 * 0x400 + 0x07, German with variant 3.
struct LocaleCase {
  const char* locale;
  uint16_t id;
};

class LocaleName : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleName, GivesTheWindowsIdentifier) {
  EXPECT_EQ(LanguageIdFromLocaleName(GetParam().locale), GetParam().id) << GetParam().locale;
}

// The encoding after the dot and the modifier after the @ do not count, nor does case. German with
// a region that has no row of its own, like de_BE, gives 0x0407, as does plain de. C, POSIX and an
// empty name count as US English, while an unknown language gives 0.
INSTANTIATE_TEST_SUITE_P(Table, LocaleName,
                         ::testing::Values(LocaleCase{"de_DE", 0x0407}, LocaleCase{"de_DE.UTF-8", 0x0407},
                                           LocaleCase{"de_AT.UTF-8", 0x0C07}, LocaleCase{"de_CH.utf8", 0x0807},
                                           LocaleCase{"de_DE@euro", 0x0407}, LocaleCase{"de_BE.UTF-8", 0x0407},
                                           LocaleCase{"de", 0x0407}, LocaleCase{"DE_at", 0x0C07},
                                           LocaleCase{"en_US.UTF-8", 0x0409}, LocaleCase{"en_GB.UTF-8", 0x0809},
                                           LocaleCase{"fr_CA.UTF-8", 0x0C0C}, LocaleCase{"C", 0x0409},
                                           LocaleCase{"C.UTF-8", 0x0409}, LocaleCase{"POSIX", 0x0409},
                                           LocaleCase{"", 0x0409}, LocaleCase{"xx_YY", 0x0000}));

// Checks only the primary language, so it holds whichever variant a region is given.
TEST(LocaleName, EveryGermanLocaleHasTheGermanPrimaryLanguage) {
  for (const char* locale : {"de_DE", "de_AT", "de_CH", "de_LU", "de_LI", "de_IT"}) {
    EXPECT_EQ(PrimaryLanguage(LanguageIdFromLocaleName(locale)), kPrimaryLanguageGerman) << locale;
  }
  EXPECT_NE(PrimaryLanguage(LanguageIdFromLocaleName("en_US")), kPrimaryLanguageGerman);
}

struct EnvironmentCase {
  const char* title;
  // An absent value unsets the variable, an empty one sets it to "", and the cases need both.
  std::optional<std::string> all, messages, lang;
  std::optional<std::string> localeConf;  // the file's whole text, or no file
  uint16_t id;
};

class UserLanguage : public ::testing::TestWithParam<EnvironmentCase> {
 protected:
  testing::ScopedConfigFolder config_;
};

TEST_P(UserLanguage, ComesFromTheFirstLocaleVariableSetOrTheUsersLocaleConf) {
  const EnvironmentCase& c = GetParam();
  // Sets the three variables together, so the LANG value from the fixture's constructor does not
  // leak into a case that wants none.
  testing::ScopedConfigFolder::SetLocale(c.all, c.messages, c.lang);
  if (c.localeConf) config_.WriteFile("locale.conf", *c.localeConf);
  EXPECT_EQ(UserDefaultLangID(), c.id);
}

// LC_ALL goes before LC_MESSAGES and that before LANG, with empty ones skipped. A LANG line in
// locale.conf beats even LC_ALL: en_US there and de_AT in the file give 0x0C07. Quotes around the
// value are dropped and the last of several LANG lines holds. With no LANG line, or an empty one,
// the variables decide again.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserLanguage,
    ::testing::Values(EnvironmentCase{"LangOnly", {}, {}, "de_AT.UTF-8", {}, 0x0C07},
                      EnvironmentCase{"MessagesBeforeLang", {}, "de_DE.UTF-8", "en_US.UTF-8", {}, 0x0407},
                      EnvironmentCase{"AllBeforeMessages", "en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", {}, 0x0409},
                      EnvironmentCase{"EmptyVariablesSkipped", "", "", "de_DE.UTF-8", {}, 0x0407},
                      EnvironmentCase{"NothingSet", {}, {}, {}, {}, 0x0409},
                      EnvironmentCase{"LocaleConfOverrides", "en_US.UTF-8", {}, {}, "LANG=de_AT.UTF-8\n", 0x0C07},
                      EnvironmentCase{"LocaleConfQuotedAndCommented",
                                      {},
                                      {},
                                      "en_US.UTF-8",
                                      "# the user's language\nLC_TIME=en_GB.UTF-8\nLANG=\"de_DE.UTF-8\"\n",
                                      0x0407},
                      EnvironmentCase{
                          "LocaleConfLastLangHolds", {}, {}, {}, "LANG=de_DE.UTF-8\nLANG='en_GB.UTF-8'\n", 0x0809},
                      EnvironmentCase{"LocaleConfWithoutLang", {}, {}, "de_DE.UTF-8", "LC_TIME=en_US.UTF-8\n", 0x0407},
                      EnvironmentCase{"LocaleConfEmptyLang", {}, {}, "de_DE.UTF-8", "LANG=\n", 0x0407}),
    [](const auto& info) { return info.param.title; });

// The variables stay at en_US throughout, so each new result can come only from the file. The
// second change replaces a file already read once, which a result kept from the first read would
// miss.
TEST(UserLanguageWhileRunning, AChangeOfLocaleConfIsSeenAtTheNextRead) {
  testing::ScopedConfigFolder config;
  testing::ScopedConfigFolder::SetLocale({}, {}, "en_US.UTF-8");
  EXPECT_EQ(UserDefaultLangID(), 0x0409);
  config.WriteFile("locale.conf", "LANG=de_DE.UTF-8\n");
  EXPECT_EQ(UserDefaultLangID(), 0x0407);
  config.WriteFile("locale.conf", "LANG=en_GB.UTF-8\n");
  EXPECT_EQ(UserDefaultLangID(), 0x0809);
}

}  // namespace
}  // namespace quorvel::platform

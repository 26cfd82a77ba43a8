// Every caption that depends on the language, in both languages.
#include "ui/language_captions.h"

#include <gtest/gtest.h>

#include "ui/qstring_printer.h"

namespace quorvel {
namespace {

struct CaptionRow {
  const char* control;
  QString LanguageCaptions::*field;
  QString german;
  QString english;
};

TEST(LanguageCaptions, EveryFixedCaptionInBothLanguages) {
  const CaptionRow rows[] = {
      {"PresentationGroupBox", &LanguageCaptions::presentationGroupBox, " Darstellung ", " Presentation "},
      {"LanguageLabel", &LanguageCaptions::languageLabel, "ausgewählte Sprache:", "selected language:"},
      {"StyleLabel", &LanguageCaptions::styleLabel, "ausgwählter Style:", "selected style:"},
      {"FontLabel", &LanguageCaptions::fontLabel, "ausgewählter Font:", "selected font:"},
      {"BrowseTabSheet", &LanguageCaptions::browseTabSheet, "Browser", "Browser"},
      {"AboutTabSheet", &LanguageCaptions::aboutTabSheet, "Über", "About"},
      {"SetupTabSheet", &LanguageCaptions::setupTabSheet, "Konfiguration", "Setup"},
      {"GroupBox1", &LanguageCaptions::groupBox1, " Dienste ", " Services "},
      {"GroupBox2", &LanguageCaptions::groupBox2, " Dienste-Instanzen ", " Service-Instances "},
      {"GroupBox3", &LanguageCaptions::groupBox3, " Instanz-Info ", " Instance-Info "},
      {"About3Label", &LanguageCaptions::about3,
       "Apple, Bonjour, das Bonjour Logo, und das Bonjour Symbol sind Warenzeichen von Apple Computer, Inc.",
       "Apple, Bonjour, the Bonjour logo, and the Bonjour symbol are trademarks of Apple Computer, Inc."},
  };
  const LanguageCaptions german = CaptionsFor(true, "Quorvel", 2);
  const LanguageCaptions english = CaptionsFor(false, "Quorvel", 2);
  for (const CaptionRow& row : rows) {
    EXPECT_EQ(german.*row.field, row.german) << row.control;
    EXPECT_EQ(english.*row.field, row.english) << row.control;
  }
}

TEST(LanguageCaptions, OwnNoticesDifferBetweenTheLanguagesAndNameTheDonationAccount) {
  const LanguageCaptions german = CaptionsFor(true, "Quorvel", 2);
  const LanguageCaptions english = CaptionsFor(false, "Quorvel", 2);
  for (auto field : {&LanguageCaptions::about1, &LanguageCaptions::about2, &LanguageCaptions::about4}) {
    EXPECT_FALSE((german.*field).isEmpty());
    EXPECT_FALSE((english.*field).isEmpty());
    EXPECT_NE(german.*field, english.*field);
  }
  EXPECT_TRUE(german.about4.contains("PayPal"));
  EXPECT_TRUE(english.about4.contains("PayPal"));
}

struct WindowCaptionCase {
  bool german;
  uint16_t backEnd;
  QString caption;
};

class WindowCaption : public ::testing::TestWithParam<WindowCaptionCase> {};

TEST_P(WindowCaption, NamesTheBackEndInTheLanguage) {
  EXPECT_EQ(CaptionsFor(GetParam().german, "Quorvel", GetParam().backEnd).windowCaption, GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowCaption,
                         ::testing::Values(WindowCaptionCase{true, 1, "Quorvel über Apple Bonjour"},
                                           WindowCaptionCase{true, 2, "Quorvel über minimal-mDNS"},
                                           WindowCaptionCase{true, 0, "Quorvel über minimal-mDNS"},
                                           WindowCaptionCase{false, 1, "Quorvel using Apple Bonjour"},
                                           WindowCaptionCase{false, 2, "Quorvel using lightweight mDNS"},
                                           WindowCaptionCase{false, 0, "Quorvel using lightweight mDNS"}));

}  // namespace
}  // namespace quorvel

// Every caption that depends on the language, in both languages.
#include "ui/language_captions.h"

#include <gtest/gtest.h>

#include <iterator>

#include "ui/qstring_printer.h"

namespace quorvel {
namespace {

// Ties one caption to its wording in each language. The member pointer lets the same row be read
// from the German and from the English set.
struct CaptionRow {
  // Only printed when a check fails, to tell which row it was; nothing is looked up by it.
  const char* control;
  QString LanguageCaptions::*field;
  QString german;
  QString english;
};

TEST(LanguageCaptions, EveryFixedCaptionInBothLanguages) {
  // The texts are compared exactly, so the blanks around the group box titles count. One row has
  // the same word in both languages, which is why this test does not also demand that the two
  // differ.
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
  // Both sets get the same program name and back-end number, so whatever differs between them
  // comes from the language flag alone.
  const LanguageCaptions german = CaptionsFor(true, "Quorvel", 2);
  const LanguageCaptions english = CaptionsFor(false, "Quorvel", 2);
  for (const CaptionRow& row : rows) {
    EXPECT_EQ(german.*row.field, row.german) << row.control;
    EXPECT_EQ(english.*row.field, row.english) << row.control;
  }
}

// The wording of these notices is left open: changing a sentence does not break the test, but
// dropping it in one language or leaving it untranslated does.
TEST(LanguageCaptions, OwnNoticesDifferBetweenTheLanguagesAndNameTheDonationAccount) {
  const LanguageCaptions german = CaptionsFor(true, "Quorvel", 2);
  const LanguageCaptions english = CaptionsFor(false, "Quorvel", 2);
  for (auto field : {&LanguageCaptions::about1, &LanguageCaptions::about2, &LanguageCaptions::about4}) {
    // Both emptiness checks are needed beside the comparison, since one empty text and one filled
    // text would also count as different.
    EXPECT_FALSE((german.*field).isEmpty());
    EXPECT_FALSE((english.*field).isEmpty());
    EXPECT_NE(german.*field, english.*field);
  }
  EXPECT_TRUE(german.about4.contains("PayPal"));
  EXPECT_TRUE(english.about4.contains("PayPal"));
}

// The Browser page's texts beyond the design: each in both languages, and
// the same places to fill (%1, %2, %3) in each, so that arg() fills the
// same values in either language.
TEST(LanguageCaptions, EveryTextBeyondTheDesignInBothLanguagesWithTheSamePlaces) {
  // Holds pointers to members, so one loop can read each caption from both sets. The list is kept
  // by hand: a caption added to LanguageCaptions is checked here only once it is entered. It must
  // also differ between the languages, so a word that is the same in both does not belong here.
  const QString LanguageCaptions::*fields[] = {
      &LanguageCaptions::filterPlaceholder,
      &LanguageCaptions::filterTip,
      &LanguageCaptions::statusNoBackEnd,
      &LanguageCaptions::statusSearching,
      &LanguageCaptions::statusNothingFound,
      &LanguageCaptions::typesOne,
      &LanguageCaptions::typesMany,
      &LanguageCaptions::instancesOne,
      &LanguageCaptions::instancesMany,
      &LanguageCaptions::shownOfTotal,
      &LanguageCaptions::instancesOfType,
      &LanguageCaptions::backEndPlatform,
      &LanguageCaptions::backEndBuiltIn,
      &LanguageCaptions::refreshButton,
      &LanguageCaptions::refreshTip,
      &LanguageCaptions::copyAddress,
      &LanguageCaptions::copyHostPort,
      &LanguageCaptions::copyDetails,
      &LanguageCaptions::copyJson,
      &LanguageCaptions::openInstance,
      &LanguageCaptions::sortByArrival,
      &LanguageCaptions::sortByName,
      &LanguageCaptions::openFailed,
      &LanguageCaptions::heardOn,
      &LanguageCaptions::lastHeard,
      &LanguageCaptions::webSiteTip,
      &LanguageCaptions::mailTip,
      &LanguageCaptions::donationTip,
      &LanguageCaptions::servicesListName,
      &LanguageCaptions::instancesListName,
      &LanguageCaptions::detailsName,
      &LanguageCaptions::servicesFilterName,
      &LanguageCaptions::instancesFilterName,
      &LanguageCaptions::clearFilter,
      &LanguageCaptions::statusNoInterface,
      &LanguageCaptions::statusNotListening,
      &LanguageCaptions::statusServiceDown,
      &LanguageCaptions::noTypePicked,
      &LanguageCaptions::noInstanceLeft,
      &LanguageCaptions::instanceLeft,
      &LanguageCaptions::nothingMatches,
      &LanguageCaptions::allServicesTab,
      &LanguageCaptions::allServicesTableName,
      &LanguageCaptions::searchAllName,
      &LanguageCaptions::searchAllPlaceholder,
      &LanguageCaptions::columnType,
      &LanguageCaptions::columnAddresses,
      &LanguageCaptions::columnInterface,
      &LanguageCaptions::columnLastHeard,
      &LanguageCaptions::instancesInTypes,
      &LanguageCaptions::openFailedReason,
      &LanguageCaptions::copyLink,
      &LanguageCaptions::noOpener,
      &LanguageCaptions::openerFailed,
      &LanguageCaptions::leftOutTypes,
      &LanguageCaptions::leftOutInstances,
      &LanguageCaptions::leftOutAddresses,
      &LanguageCaptions::leftOutWaiting,
      &LanguageCaptions::leftOutRefused,
      &LanguageCaptions::serviceAway,
  };
  const LanguageCaptions german = CaptionsFor(true, "Quorvel", 2);
  const LanguageCaptions english = CaptionsFor(false, "Quorvel", 2);
  // Turns a text into three digits, one for each place: a text with %1 and %2 but no %3 gives
  // "110". Only presence counts, so a translation may put %2 before %1 to suit its word order. A
  // place present in one language alone gives different digits, and arg() would then have nowhere
  // to put that value.
  const auto places = [](const QString& text) {
    QString found;
    for (const char* place : {"%1", "%2", "%3"}) found += text.contains(QLatin1String(place)) ? '1' : '0';
    return found;
  };
  // The index in the failure messages counts from 0 in the list above: 0 is filterPlaceholder, 9
  // is shownOfTotal.
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const QString& de = german.*fields[i];
    const QString& en = english.*fields[i];
    EXPECT_FALSE(de.isEmpty()) << i;
    EXPECT_FALSE(en.isEmpty()) << i;
    EXPECT_NE(de, en) << i;
    // Prints both texts rather than the index, because the unequal places can be seen in them at
    // once.
    EXPECT_EQ(places(de), places(en)) << de.toStdString() << " / " << en.toStdString();
  }
}

// One combination of language and back-end number with the full window title expected for it.
struct WindowCaptionCase {
  bool german;
  uint16_t backEnd;
  QString caption;
};

class WindowCaption : public ::testing::TestWithParam<WindowCaptionCase> {};

TEST_P(WindowCaption, NamesTheBackEndInTheLanguage) {
  EXPECT_EQ(CaptionsFor(GetParam().german, "Quorvel", GetParam().backEnd).windowCaption, GetParam().caption);
}

// Each language is tried with the numbers 1, 2 and 0. The value 0 must give the same title as 2,
// so only 1 selects the other wording. No name generator is passed, so the tests are numbered by
// their position, from 0 to 5, and inserting a row shifts those after it.
INSTANTIATE_TEST_SUITE_P(Table, WindowCaption,
                         ::testing::Values(WindowCaptionCase{true, 1, "Quorvel über Apple Bonjour"},
                                           WindowCaptionCase{true, 2, "Quorvel über minimal-mDNS"},
                                           WindowCaptionCase{true, 0, "Quorvel über minimal-mDNS"},
                                           WindowCaptionCase{false, 1, "Quorvel using Apple Bonjour"},
                                           WindowCaptionCase{false, 2, "Quorvel using lightweight mDNS"},
                                           WindowCaptionCase{false, 0, "Quorvel using lightweight mDNS"}));

}  // namespace
}  // namespace quorvel

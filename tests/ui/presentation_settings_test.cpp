// Reading and writing the presentation settings: the key made on first run,
// the wrong-type stop, what each pick writes, and the font choice.
#include "ui/presentation_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/language_state.h"
#include "platform/atomic_file.h"
#include "platform/planted_files.h"
#include "platform/scoped_config_folder.h"
#include "ui/message_recorder.h"
#include "ui/qstring_printer.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs PresentationSettings against a settings file in a folder of its own, a style manager held
// in memory and recorded message boxes. Most tests write the file, load it, make choices and then
// compare the whole file with the expected text. A file written by the settings ends with an empty
// line that the test's own Store leaves out, so the comparison also tells whether the file was
// rewritten. The language is state of the whole process and is reset around each test. The font
// tests at the end need no file.
constexpr const char* kMaker = "Maker";
constexpr const char* kProduct = "Quorvel";
// Relative to the configuration folder; its two parts repeat the maker and product names that the
// settings are built with.
const std::filesystem::path kFile = std::filesystem::path("Maker") / "Quorvel.reg";
const std::string kKeyLine = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker\\Quorvel]\n";

// A style manager that knows two styles and fails on any other name.
class FakeStyles : public StyleSwitcher {
 public:
  QStringList StyleNames() const override { return {"Windows", "Carbon", "Luna"}; }
  QString ActiveStyleName() const override { return active; }
  bool TrySetStyle(const QString& name) override {
    tried.push_back(name);
    for (const QString& known : StyleNames()) {
      if (known.compare(name, Qt::CaseInsensitive) == 0) {
        active = known;
        return true;
      }
    }
    return false;
  }
  QString active = "Windows";
  QStringList tried;
};

class PresentationSettingsTest : public ::testing::Test {
 protected:
  // The language outlives the fixture, so it is reset before and after each test. Otherwise a
  // language picked in one test would be the starting value of the next.
  PresentationSettingsTest() { SetLanguageSetting(kLanguageAuto); }
  ~PresentationSettingsTest() override { SetLanguageSetting(kLanguageAuto); }
  void Store(const std::string& values) { config_.WriteFile(kFile, kKeyLine + values); }
  // A missing file gives a text that no expected content equals, so a comparison fails with a
  // readable message.
  std::string Stored() const { return config_.ReadFile(kFile).value_or("(no file)"); }

  testing::ScopedConfigFolder config_;
  testing::MessageRecorder messages_;
  FakeStyles styles_;
  // Members are built in this order and destroyed in reverse, so the settings end before the style
  // manager they were given, the recorder and the folder.
  PresentationSettings settings_{kMaker, kProduct, styles_};
};

TEST_F(PresentationSettingsTest, FirstRunCreatesTheKeyEmptyAndKeepsEveryDefault) {
  settings_.LoadSettings();
  // Only the key is written. The defaults stay out of the file and are supplied by the program.
  EXPECT_EQ(Stored(), kKeyLine + "\n");
  EXPECT_EQ(settings_.UseFont(), "Arial Unicode MS");
  EXPECT_EQ(LanguageSetting(), kLanguageAuto);
  EXPECT_THAT(styles_.tried, IsEmpty());
  EXPECT_THAT(messages_.boxes, IsEmpty());
}

TEST_F(PresentationSettingsTest, StoredValuesAreTakenAndTheStyleSwitchedAtOnce) {
  // dword:00010002 is 0x10000 + 2; without the upper 16 bits 2 remains, which is English. The
  // style is tried in its stored spelling, and the style manager turns it into its own.
  Store("\"Font\"=\"DejaVu Sans\"\n\"Style\"=\"carbon\"\n\"Language\"=dword:00010002\n");
  settings_.LoadSettings();
  EXPECT_EQ(settings_.UseFont(), "DejaVu Sans");
  EXPECT_THAT(styles_.tried, ElementsAre("carbon"));
  EXPECT_EQ(styles_.active, "Carbon");
  EXPECT_EQ(LanguageSetting(), kLanguageEnglish) << "only the low 16 bits count";
  EXPECT_THAT(messages_.boxes, IsEmpty());
}

struct WrongTypeCase {
  // Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores.
  const char* title;
  const char* values;
  const char* message;
  const char* font;
  int stylesTried;
  uint16_t language;
};

class WrongType : public PresentationSettingsTest, public ::testing::WithParamInterface<WrongTypeCase> {};

// Values are read in the order font, style, language. One of the wrong type ends the reading with
// a single box: those before it have taken effect, those after it keep their defaults even if they
// are valid.
TEST_P(WrongType, StopsReadingAtThatValueWithItsMessage) {
  const WrongTypeCase& c = GetParam();
  Store(c.values);
  settings_.LoadSettings();
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].text, c.message);
  EXPECT_EQ(messages_.boxes[0].caption, kProduct);
  EXPECT_EQ(messages_.boxes[0].icon, platform::MessageBoxIcon::Error);
  EXPECT_EQ(settings_.UseFont(), c.font);
  EXPECT_EQ(styles_.tried.size(), c.stylesTried);
  EXPECT_EQ(LanguageSetting(), c.language);
}

// In each case the other two values are good, so the expected results show where the reading
// stopped. A wrong font leaves the style untried, a wrong style comes after the font was taken,
// and a wrong language comes after both, with one style tried.
INSTANTIATE_TEST_SUITE_P(
    Values, WrongType,
    ::testing::Values(WrongTypeCase{"Font",
                                    "\"Font\"=dword:00000001\n\"Style\"=\"Luna\"\n\"Language\"=dword:00000002\n",
                                    "Invalid data type for 'Font'", "Arial Unicode MS", 0, kLanguageAuto},
                      WrongTypeCase{"Style", "\"Font\"=\"Serif\"\n\"Style\"=hex:01\n\"Language\"=dword:00000002\n",
                                    "Invalid data type for 'Style'", "Serif", 0, kLanguageAuto},
                      WrongTypeCase{"Language", "\"Font\"=\"Serif\"\n\"Style\"=\"Luna\"\n\"Language\"=\"2\"\n",
                                    "Invalid data type for 'Language'", "Serif", 1, kLanguageAuto}),
    [](const auto& info) { return info.param.title; });

constexpr const char* kKeptNote = "\nChoices made now are kept until the program ends, but not saved.";

// --- A settings file that cannot be used: said once, choices kept ---

struct UnusableCase {
  const char* title;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  void (*plant)(const std::filesystem::path& file);
  const char* problem;  // after the file's path
};

const UnusableCase kUnusable[] = {
    {"NoRightToRead",
     [](const std::filesystem::path& f) {
       // The content is written first, because the file could not be opened for writing once its
       // rights are gone.
       testing::WriteBytes(f, kKeyLine);
       std::filesystem::permissions(f, std::filesystem::perms::none);
     },
     "cannot be read: Permission denied"},
    {"OverOneMebibyte",
     [](const std::filesystem::path& f) { testing::WriteBytes(f, std::string(platform::kMaxSmallFileSize + 1, ';')); },
     "is larger than 1 MiB"},
    {"Folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }, "is a folder"},
    {"Link",
     [](const std::filesystem::path& f) {
       // The link leads to a good settings file, so it is refused for being a link and not for
       // what it contains.
       testing::WriteBytes(f.parent_path() / "elsewhere.reg", kKeyLine);
       std::filesystem::create_symlink(f.parent_path() / "elsewhere.reg", f);
     },
     "is a symbolic link"},
};

class UnusableFile : public PresentationSettingsTest, public ::testing::WithParamInterface<UnusableCase> {
 protected:
  std::filesystem::path File() const { return config_.Folder() / kFile; }
};

TEST_P(UnusableFile, IsSaidOnceByNameAndReasonAndEveryChoiceIsKept) {
  // The folder has to exist before the case puts its file, folder or link into it.
  std::filesystem::create_directories(File().parent_path());
  GetParam().plant(File());
  std::vector<std::string> entries;
  {
    // Lasts only for the block in which the settings are used. Listing the folder and clearing up
    // come after it has ended.
    const testing::WithoutRightsOverride asAnyUser;
    settings_.LoadSettings();
    settings_.SaveFont("Serif");
    EXPECT_TRUE(settings_.PickLanguage(kLanguageGerman));
    settings_.PickStyle("Carbon");
  }
  const std::string said = "The settings file cannot be used: " + File().string() + " " + GetParam().problem + ".";
  // The load reports the problem; the three choices after it meet the same problem and must add no
  // further box.
  ASSERT_EQ(messages_.boxes.size(), 1u) << "said more than once";
  EXPECT_EQ(messages_.boxes[0].text, said + kKeptNote);
  EXPECT_EQ(messages_.boxes[0].caption, kProduct);
  EXPECT_EQ(messages_.boxes[0].icon, platform::MessageBoxIcon::Warning);
  EXPECT_EQ(LanguageSetting(), kLanguageGerman) << "the choice holds while the program runs";
  EXPECT_EQ(styles_.active, "Carbon");
  for (const auto& entry : std::filesystem::directory_iterator(File().parent_path())) {
    entries.push_back(entry.path().filename().string());
  }
  // Two entries are the most a case plants: the unusable file and, for the link, its target. A
  // third could only have been left by the settings.
  EXPECT_LE(entries.size(), 2u) << "a temporary or a copy was left";

  // Once the file can be used again, the next choice brings every kept one with it.
  std::filesystem::remove_all(File());
  settings_.PickStyle("Luna");
  // Font and language were chosen while nothing could be saved, yet they are written along with
  // this pick. Of the two styles only the later one, Luna, is stored.
  EXPECT_EQ(Stored(), kKeyLine + "\"Font\"=\"Serif\"\n\"Language\"=dword:00000001\n\"Style\"=\"Luna\"\n\n");
  EXPECT_EQ(messages_.boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableFile, ::testing::ValuesIn(kUnusable),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(PresentationSettingsTest, AFileThatCannotBeWrittenIsSaidOnceAtTheFirstChoice) {
  Store("\"Font\"=\"Serif\"\n");
  // Giving a file to another user usually needs special rights, so the test is skipped where that
  // fails.
  if (!testing::GiveAway(config_.Folder() / kFile)) GTEST_SKIP() << "cannot give a file away here";
  settings_.LoadSettings();
  EXPECT_THAT(messages_.boxes, IsEmpty()) << "reading works";
  EXPECT_EQ(settings_.UseFont(), "Serif");
  settings_.SaveFont("Sans");
  EXPECT_TRUE(settings_.PickLanguage(kLanguageEnglish));
  // The failed font write is reported with its reason and the note. The language pick fails to be
  // saved in the same way but adds no box, and it still returns true because the choice itself
  // took effect.
  EXPECT_THAT(messages_.Texts(), ElementsAre("Failed to set data for 'Font': " + (config_.Folder() / kFile).string() +
                                             " belongs to another user." + kKeptNote));
  EXPECT_EQ(Stored(), kKeyLine + "\"Font\"=\"Serif\"\n");
}

TEST_F(PresentationSettingsTest, AFileThatDoesNotParseIsKeptAsBadAndANewOneStarts) {
  // The length is given because the text contains a zero byte, at which a string made from the
  // pointer alone would end. The first byte is a literal of its own, since the E after it is also
  // a hex digit and would be read as part of the escape.
  const std::string junk(
      "\x7f"
      "ELF\x02\x01\x01\x00 binary junk \xff\xfe\n\"Font\"=",
      30);
  config_.WriteFile(kFile, junk);
  settings_.LoadSettings();
  EXPECT_THAT(messages_.boxes, IsEmpty());
  // The copy must match byte for byte, so whatever was in the file can still be recovered after
  // the new one has been started.
  EXPECT_EQ(config_.ReadFile("Maker/Quorvel.reg.bad"), junk);
  EXPECT_EQ(Stored(), kKeyLine + "\n");
}

TEST_F(PresentationSettingsTest, ARegeditExportFromWindowsIsRead) {
  // Regedit exports are UTF-16 with the low byte first, and FF FE is their byte order mark. Each
  // ASCII character is then followed by a zero byte, so "R" becomes 52 00.
  std::string bytes = "\xFF\xFE";
  for (const char c :
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Maker\\Quorvel]\r\n"
       "\"Font\"=\"Serif\"\r\n\"Style\"=\"luna\"\r\n\"Language\"=dword:00000002\r\n") {
    // A loop over a string literal also visits its closing zero, which is not part of the file.
    if (c == '\0') break;
    bytes += c;
    bytes += '\0';
  }
  config_.WriteFile(kFile, bytes);
  settings_.LoadSettings();
  EXPECT_THAT(messages_.boxes, IsEmpty());
  EXPECT_EQ(settings_.UseFont(), "Serif");
  EXPECT_EQ(styles_.active, "Luna");
  EXPECT_EQ(LanguageSetting(), kLanguageEnglish);
  // Reading the other encoding must not count as a failed parse, which would have set the export
  // aside.
  EXPECT_FALSE(config_.ReadFile("Maker/Quorvel.reg.bad"));
}

struct LongNameCase {
  const char* title;
  std::size_t length;
  bool taken;
};

class StoredNameLength : public PresentationSettingsTest, public ::testing::WithParamInterface<LongNameCase> {};

// The value under test stands between a good one and a language. If it is accepted, the language
// is taken as well; if it is too long, one box appears and the language keeps its default.
TEST_P(StoredNameLength, ANameOverTheLimitIsInvalidAtOnce) {
  const LongNameCase& c = GetParam();
  const std::string name(c.length, 'n');
  for (const char* value : {"Font", "Style"}) {
    // Both rounds use the same fixture, so what the first one left behind is cleared. The font
    // cannot be cleared like this, which is why Font comes first: the check for the default font
    // below needs settings that have not yet loaded another.
    SetLanguageSetting(kLanguageAuto);
    styles_.tried.clear();
    messages_.boxes.clear();
    const std::string other = std::string(value) == "Font" ? "\"Style\"=\"Luna\"\n" : "\"Font\"=\"Serif\"\n";
    Store(other + "\"" + value + "\"=\"" + name + "\"\n\"Language\"=dword:00000001\n");
    settings_.LoadSettings();
    if (c.taken) {
      EXPECT_THAT(messages_.boxes, IsEmpty());
      // The fake style manager does not know the long name, so acceptance shows in its having been
      // tried, not in the active style.
      EXPECT_EQ(std::string(value) == "Style" ? styles_.tried.back().toStdString() : settings_.UseFont().toStdString(),
                name);
      EXPECT_EQ(LanguageSetting(), kLanguageGerman);
      continue;
    }
    ASSERT_EQ(messages_.boxes.size(), 1u) << value;
    EXPECT_EQ(messages_.boxes[0].text,
              "Failed to get data for '" + std::string(value) + "': longer than 256 characters");
    EXPECT_EQ(LanguageSetting(), kLanguageAuto) << "the values after it keep their defaults";
    if (std::string(value) == "Style") {
      EXPECT_THAT(styles_.tried, IsEmpty()) << "the name was tried against the looks";
    } else {
      EXPECT_EQ(settings_.UseFont(), "Arial Unicode MS");
    }
  }
}

// 256 characters are the last length accepted and 257 the first refused. The million stays below 1
// MiB (1,048,576 bytes) even with the other lines, so the file is still read and it is the name
// that is refused, not the file's size.
INSTANTIATE_TEST_SUITE_P(Lengths, StoredNameLength,
                         ::testing::Values(LongNameCase{"AtTheLimit", 256, true}, LongNameCase{"OneOver", 257, false},
                                           LongNameCase{"AMegabyte", 1'000'000, false}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(PresentationSettingsTest, ATemporaryLeftByACrashIsRemovedByTheNextChoice) {
  Store("");
  const auto crashed = config_.Folder() / "Maker" / ".Quorvel.reg.Cr4sh1";
  // Breaks off inside a value, as a write that was interrupted would.
  testing::WriteBytes(crashed, kKeyLine + "\"Fo");
  // Twice the age at which a temporary counts as abandoned. A fresh one might belong to a write
  // still going on.
  testing::MakeOld(crashed, 2 * platform::kAbandonedTemporaryAge);
  settings_.LoadSettings();
  settings_.SaveFont("Serif");
  EXPECT_FALSE(std::filesystem::exists(crashed));
  EXPECT_EQ(Stored(), kKeyLine + "\"Font\"=\"Serif\"\n\n");
}

TEST_F(PresentationSettingsTest, PickingTheLanguageInForceWritesNothing) {
  Store("\"Language\"=dword:00000001\n");
  settings_.LoadSettings();
  const std::string before = Stored();
  // False tells the caller that nothing changed. The stored value is 1, German, and so is the
  // pick.
  EXPECT_FALSE(settings_.PickLanguage(kLanguageGerman));
  EXPECT_FALSE(settings_.PickLanguage(-1)) << "an empty selection is no choice";
  EXPECT_EQ(Stored(), before);

  EXPECT_TRUE(settings_.PickLanguage(kLanguageAuto));
  EXPECT_EQ(LanguageSetting(), kLanguageAuto);
  // Automatic is stored as an explicit 0 and not by removing the value.
  EXPECT_EQ(Stored(), kKeyLine + "\"Language\"=dword:00000000\n\n");
}

TEST_F(PresentationSettingsTest, AStyleThatFailsStoresTheStyleStillInForce) {
  styles_.active = "Luna";
  settings_.PickStyle("Missing Style");
  EXPECT_THAT(styles_.tried, ElementsAre("Missing Style"));
  // What is stored is the style manager's active style, read after the attempt, and not the name
  // that was picked. That is also why "CARBON" below ends up in the file as "Carbon".
  EXPECT_EQ(Stored(), kKeyLine + "\"Style\"=\"Luna\"\n\n");

  settings_.PickStyle("CARBON");
  EXPECT_EQ(Stored(), kKeyLine + "\"Style\"=\"Carbon\"\n\n");
}

TEST_F(PresentationSettingsTest, FontIsWrittenOnlyWhenPickedAndAFailedWriteIsReported) {
  Store("\"Font\"=\"Not Installed\"\n");
  settings_.LoadSettings();
  // Loading a font that is not installed must not replace it in the file: the missing empty line
  // at the end shows that nothing was rewritten.
  EXPECT_EQ(Stored(), kKeyLine + "\"Font\"=\"Not Installed\"\n");

  // A name with a line break is refused before the file is touched. The message has neither a path
  // nor the note about kept choices, since the value is at fault and not the file.
  settings_.SaveFont("Line\nBreak");
  EXPECT_THAT(messages_.Texts(), ElementsAre("Failed to set data for 'Font'"));
  EXPECT_EQ(Stored(), kKeyLine + "\"Font\"=\"Not Installed\"\n");

  // One refused value does not block later ones: the next good name is saved as usual.
  settings_.SaveFont("Serif");
  EXPECT_EQ(Stored(), kKeyLine + "\"Font\"=\"Serif\"\n\n");
}

struct FontCase {
  const char* title;
  const char* useFont;
  QStringList families;
  // Empty when neither the stored font nor the two built-in choices are in the list.
  std::optional<QString> chosen;
};

class FontChoice : public ::testing::TestWithParam<FontCase> {};

// The stored name is tried first, then Arial Unicode MS, then Lucida Sans Unicode. The order of
// the list does not matter: in the Default case Lucida is listed first and Arial is still chosen.
TEST_P(FontChoice, TakesTheFirstThatTheListHolds) {
  const FontCase& c = GetParam();
  const QStringList list = FontListOf(c.families);
  EXPECT_EQ(list.first(), "MS Shell Dlg 2");
  EXPECT_EQ(ChooseInstanceFont(c.useFont, list), c.chosen);
}

// A match ignores letter case but returns the spelling searched for, so a stored "serif" stays
// "serif" although the list has "Serif". A stored foundry is dropped only if the tagged name is
// not listed: "Nimbus Sans [URW ]" is kept where that entry exists and becomes "Nimbus Sans" where
// only the bare name and another foundry's are listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontChoice,
    ::testing::Values(FontCase{"Stored", "Serif", {"Arial Unicode MS", "Serif"}, "Serif"},
                      FontCase{"StoredInOtherCase", "serif", {"Serif"}, "serif"},
                      FontCase{"Default", "Gone", {"Lucida Sans Unicode", "Arial Unicode MS"}, "Arial Unicode MS"},
                      FontCase{"Fallback", "Gone", {"lucida sans unicode"}, "Lucida Sans Unicode"},
                      FontCase{"TheWindowsFontIsAlwaysListed", "MS Shell Dlg 2", {}, "MS Shell Dlg 2"},
                      FontCase{"None", "Gone", {"DejaVu Sans"}, std::nullopt},
                      FontCase{"StoredWithItsFoundryFindsTheFamilyAlone", "C059 [UKWN]", {"C059 [UKWN]"}, "C059"},
                      FontCase{"StoredWithItsFoundryWhereItStaysTagged",
                               "nimbus sans [URW ]",
                               {"Nimbus Sans [UKWN]", "Nimbus Sans [URW ]"},
                               "nimbus sans [URW ]"},
                      FontCase{"StoredWithAnotherFoundry",
                               "Nimbus Sans [URW ]",
                               {"Nimbus Sans [UKWN]", "Nimbus Sans"},
                               "Nimbus Sans"}),
    [](const auto& info) { return info.param.title; });

struct FontListCase {
  const char* title;
  QStringList families;
  QStringList listed;  // after the window's font
};

class FontList : public ::testing::TestWithParam<FontListCase> {};

// The window's own font is put in front of the expected list, even when there are no families at
// all.
TEST_P(FontList, NamesTheFoundryOnlyWhereTheFamilyIsListedTwice) {
  const FontListCase& c = GetParam();
  EXPECT_EQ(FontListOf(c.families), QStringList{"MS Shell Dlg 2"} + c.listed);
}

// A tag is dropped only if the bare name stays unique, without regard to letter case: "c059 [URW
// ]" keeps its tag beside "C059". The window's font counts too, so "MS Shell Dlg 2 [MONO]" may not
// be cut down to a second "MS Shell Dlg 2". Only brackets at the end of a name are a tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontList,
    ::testing::Values(FontListCase{"UniqueFamiliesAlone",
                                   {"C059 [UKWN]", "Nimbus Sans [URW ]", "DejaVu Sans"},
                                   {"C059", "Nimbus Sans", "DejaVu Sans"}},
                      FontListCase{"TwoFoundriesKeepTheirTags",
                                   {"Nimbus Sans [UKWN]", "Nimbus Sans [URW ]", "P052 [URW ]"},
                                   {"Nimbus Sans [UKWN]", "Nimbus Sans [URW ]", "P052"}},
                      FontListCase{"TheFamilyAloneBesideATaggedOne", {"C059", "C059 [UKWN]"}, {"C059", "C059 [UKWN]"}},
                      FontListCase{
                          "LetterCaseDoesNotMakeAnotherFamily", {"c059 [URW ]", "C059"}, {"c059 [URW ]", "C059"}},
                      FontListCase{"NotTwiceTheWindowsFont", {"MS Shell Dlg 2 [MONO]"}, {"MS Shell Dlg 2 [MONO]"}},
                      FontListCase{"BracketsInsideANameAreNoTag", {"Sans [Test] Pro"}, {"Sans [Test] Pro"}},
                      FontListCase{"NoFamilies", {}, {}}),
    [](const auto& info) { return info.param.title; });

}  // namespace
}  // namespace quorvel

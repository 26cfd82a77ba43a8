// The main window with its stored presentation settings: what the first show
// takes from the settings file, what each pick on the Setup page stores, the
// style and type errors a user sees, and the language poll. Offscreen Qt, a
// private configuration folder, inside a namespace of its own (the window's
// quit channel is a socket).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QComboBox>
#include <QFontInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "console/language_state.h"
#include "console/quit_message.h"
#include "platform/executable_path.h"
#include "platform/registry_file.h"
#include "platform/scoped_config_folder.h"
#include "platform/settings_store.h"
#include "startup/dns_sd.h"
#include "startup/version_info.h"
#include "ui/about_page.h"
#include "ui/browser_page.h"
#include "ui/hang_guard.h"
#include "ui/language_captions.h"
#include "ui/main_window.h"
#include "ui/message_recorder.h"
#include "ui/qstring_printer.h"
#include "ui/setup_page.h"
#include "ui/style_looks.h"
#include "ui/style_manager.h"

namespace quorvel {
namespace {

using testing::kHangGuardMs;

constexpr uint16_t kGermanGermany = 0x0407;

std::string Maker() { return TVersionInfo(platform::ExecutablePath()).Strings("CompanyName"); }

QString SheetOf(const QString& style) {
  for (const StyleLook& look : NamedStyleLooks()) {
    if (look.name == style) return look.styleSheet;
  }
  return {};  // the start-up look has no sheet
}

// Two installed families that are none of the window's defaults.
QStringList TwoInstalledFonts() {
  QStringList fonts = QFontDatabase::families();
  fonts.removeIf([](const QString& family) { return family.startsWith(QLatin1String("MS Shell Dlg")); });
  return fonts.mid(fonts.size() - 2);
}

class WindowSettings : public ::testing::Test {
 protected:
  WindowSettings() {
    const auto runtime = config_.Folder().parent_path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    RegisterQuitMessage("Quorvel");
    ReleaseBackEnd();
    StartLanguageState();
  }
  ~WindowSettings() override {
    form_.reset();
    // The look is the application's: the next window starts from the start-up look.
    startUpLook_.TrySetStyle(StyleManager::kSystemStyleName);
    unsetenv("XDG_RUNTIME_DIR");
  }

  // The settings file, the key line first.
  void Store(const std::string& values) const {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << keyLine_ << values;
  }
  std::string Stored() const {
    std::ifstream in(file_, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(no file)";
  }
  std::optional<platform::RegistryKey> StoredKey() const {
    const platform::RegistryFile parsed = platform::ParseRegistryFile(Stored());
    const platform::RegistryKey* key = parsed.Find(keyPath_);
    return key != nullptr ? std::optional(*key) : std::nullopt;
  }
  // One stored value: a string in quotes, an integer as a number.
  std::string StoredValue(const char* name) const {
    const auto key = StoredKey();
    const platform::RegistryValue* value = key ? key->Find(name) : nullptr;
    if (value == nullptr) return "(missing)";
    if (value->type == platform::RegistryDataType::Integer) return std::to_string(value->number);
    return '"' + value->text + '"';
  }

  // A new language state for a user of that locale, as at program start.
  static void StartAs(const char* lang) {
    testing::ScopedConfigFolder::SetLocale({}, {}, lang);
    StartLanguageState();
  }

  void Show() {
    form_ = std::make_unique<TQuorvelForm>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }

  template <class T>
  T* Control(const char* name) const {
    T* control = form_->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QComboBox* Combo(const char* name) const { return Control<QComboBox>(name); }
  QFont InstanceFont() const { return Control<QListWidget>("InstanceListBox")->font(); }

  // Every caption that the language sets, as the window shows it.
  void ExpectCaptions(bool german) const {
    SCOPED_TRACE(german ? "German captions" : "English captions");
    const LanguageCaptions expected = CaptionsFor(german, "Quorvel", 0);
    EXPECT_EQ(form_->windowTitle(), german ? "Quorvel über minimal-mDNS" : "Quorvel using lightweight mDNS");
    const auto* pages = Control<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->tabText(0), expected.browseTabSheet);
    EXPECT_EQ(pages->tabText(1), expected.allServicesTab);
    EXPECT_EQ(pages->tabText(2), expected.setupTabSheet);
    EXPECT_EQ(pages->tabText(3), expected.aboutTabSheet);
    EXPECT_EQ(Control<QGroupBox>("GroupBox1")->title(), expected.groupBox1);
    EXPECT_EQ(Control<QGroupBox>("GroupBox2")->title(), expected.groupBox2);
    EXPECT_EQ(Control<QGroupBox>("GroupBox3")->title(), expected.groupBox3);
    EXPECT_EQ(Control<QGroupBox>("PresentationGroupBox")->title(), expected.presentationGroupBox);
    EXPECT_EQ(Control<QLabel>("StyleLabel")->text(), expected.styleLabel);
    EXPECT_EQ(Control<QLabel>("About3Label")->text(), expected.about3);
    EXPECT_TRUE(Control<AboutPage>("AboutPage")->DonationLinkShown().contains(german ? "lc=DE" : "lc=US"));
  }

  void ExpectStyle(const QString& style) const {
    EXPECT_EQ(Combo("StyleComboBox")->currentText(), style);
    EXPECT_EQ(qApp->styleSheet(), SheetOf(style)) << "the look in force is not " << style.toStdString();
  }

  testing::ScopedConfigFolder config_;
  testing::MessageRecorder messages_;
  StyleManager startUpLook_{"Quorvel"};
  const std::filesystem::path file_ = platform::SettingsFilePath(Maker(), "Quorvel");
  const std::string keyPath_ = "HKEY_CURRENT_USER\\Software\\" + Maker() + "\\Quorvel";
  const std::string keyLine_ = "REGEDIT4\n\n[" + keyPath_ + "]\n";
  std::unique_ptr<TQuorvelForm> form_;
};

// What the first show takes from the file: the language row and captions,
// the look, and the font of the instance list.
struct StoredCase {
  const char* name;
  const char* lang;  // the user's locale
  bool withFile;
  std::string values;  // after the key line; a stored font is added to each
  int languageRow;
  bool german;
  const char* style;
};

class FirstShow : public WindowSettings, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(FirstShow, TakesTheStoredLanguageStyleAndFont) {
  const StoredCase& c = GetParam();
  StartAs(c.lang);
  const QString font = TwoInstalledFonts().value(0);
  ASSERT_FALSE(font.isEmpty()) << "no font installed";
  if (c.withFile) Store("\"Font\"=\"" + font.toStdString() + "\"\n" + c.values);
  Show();

  EXPECT_EQ(Combo("LanguageComboBox")->currentIndex(), c.languageRow);
  ExpectCaptions(c.german);
  ExpectStyle(c.style);
  // A design font that is not installed shows as the family really used in
  // its place; nothing is stored for it.
  const QString shownFont = Combo("FontComboBox")->currentText();
  const QString family = InstanceFont().family();
  const QString really = c.withFile || QFontDatabase::hasFamily(family) ? family : QFontInfo(InstanceFont()).family();
  EXPECT_EQ(shownFont.compare(really, Qt::CaseInsensitive), 0) << "the font list shows " << shownFont.toStdString();
  if (c.withFile) {
    EXPECT_EQ(InstanceFont().family(), font);
  }
  EXPECT_EQ(InstanceFont().pixelSize(), 13) << "only the family changes";
  if (!c.withFile) {
    const auto key = StoredKey();
    ASSERT_TRUE(key.has_value()) << "the first run creates the key";
    EXPECT_TRUE(key->values.empty());
  }
  EXPECT_TRUE(messages_.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstShow,
    ::testing::Values(StoredCase{"GermanAndAStyleNamedInAnyCase", "en_US.UTF-8", true,
                                 "\"Style\"=\"cARBON\"\n\"Language\"=dword:00000001\n", 1, true, "Carbon"},
                      StoredCase{"EnglishOnAGermanSystem", "de_DE.UTF-8", true, "\"Language\"=dword:00000002\n", 2,
                                 false, "Windows"},
                      StoredCase{"LanguageOutsideTheListSelectsNothingAndIsEnglish", "de_DE.UTF-8", true,
                                 "\"Style\"=\"Obsidian\"\n\"Language\"=dword:00000005\n", -1, false, "Obsidian"},
                      StoredCase{"FirstRunIsAutoOnAnAustrianSystem", "de_AT.UTF-8", false, "", 0, true, "Windows"}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

TEST_F(WindowSettings, FirstShowFillsTheAboutPageAndTheWindowCarriesTheProgramsIcon) {
  Show();
  EXPECT_TRUE(Control<QLabel>("NameVersionLabel")->text().startsWith("Quorvel v"));
  EXPECT_TRUE(Control<AboutPage>("AboutPage")->MailLinkShown().startsWith("mailto:"));
  EXPECT_FALSE(form_->windowIcon().isNull());
  EXPECT_EQ(Control<QTabWidget>("PageControl1")->currentIndex(), 0);
}

TEST_F(WindowSettings, EachPickTakesEffectAtOnceAndIsStored) {
  Show();
  const QString font = TwoInstalledFonts().value(1);
  ASSERT_FALSE(font.isEmpty());
  auto* fonts = Combo("FontComboBox");
  fonts->setCurrentIndex(fonts->findText(font));
  EXPECT_EQ(InstanceFont().family(), font);
  EXPECT_EQ(StoredValue("Font"), '"' + font.toStdString() + '"');

  auto* styles = Combo("StyleComboBox");
  styles->setCurrentIndex(styles->findText("Luna"));
  ExpectStyle("Luna");
  EXPECT_EQ(StoredValue("Style"), "\"Luna\"");

  ExpectCaptions(false);
  Combo("LanguageComboBox")->setCurrentIndex(kLanguageGerman);
  ExpectCaptions(true);
  EXPECT_EQ(StoredValue("Language"), "1");
  EXPECT_TRUE(messages_.boxes.empty());
}

// The file is taken away after the start, so any write would bring it back.
TEST_F(WindowSettings, PickingTheLanguageInForceWritesNothing) {
  Store("\"Language\"=dword:00000002\n");
  Show();
  std::filesystem::remove(file_);
  auto* page = form_->findChild<SetupPage*>();
  ASSERT_NE(page, nullptr);
  emit page->languageComboBoxChange(kLanguageEnglish);
  EXPECT_EQ(Stored(), "(no file)") << "the language in force was written";
  ExpectCaptions(false);

  emit page->languageComboBoxChange(kLanguageGerman);
  EXPECT_EQ(StoredValue("Language"), "1");
  ExpectCaptions(true);
}

TEST_F(WindowSettings, AStyleThatFailsToLoadKeepsAndStoresTheStyleInForce) {
  Store("\"Style\"=\"Carbon\"\n");
  Show();
  auto* styles = Combo("StyleComboBox");
  styles->addItem("Missing Look");
  styles->setCurrentIndex(styles->count() - 1);
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].text, "Style 'Missing Look' not found");
  EXPECT_EQ(messages_.boxes[0].caption, "Quorvel");
  EXPECT_EQ(qApp->styleSheet(), SheetOf("Carbon"));
  EXPECT_EQ(StoredValue("Style"), "\"Carbon\"");
}

TEST_F(WindowSettings, AStoredStyleThatNoLookBearsIsReportedAndTheStartUpLookStays) {
  Store("\"Style\"=\"Windows XP\"\n\"Language\"=dword:00000001\n");
  Show();
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].text, "Style 'Windows XP' not found");
  ExpectStyle("Windows");
  ExpectCaptions(true);
  EXPECT_EQ(StoredValue("Style"), "\"Windows XP\"") << "a stored value was lost";
}

// A value of the wrong type ends the reading there: the values before it are
// taken, the ones after it keep their defaults, and the file stays as it was.
TEST_F(WindowSettings, WrongTypeShowsItsMessageAndTheRestStartsWithDefaults) {
  const QString font = TwoInstalledFonts().value(0);
  ASSERT_FALSE(font.isEmpty());
  const std::string values =
      "\"Font\"=\"" + font.toStdString() + "\"\n\"Style\"=dword:00000001\n\"Language\"=dword:00000001\n";
  Store(values);
  Show();
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].text, "Invalid data type for 'Style'");
  EXPECT_EQ(messages_.boxes[0].icon, platform::MessageBoxIcon::Error);
  EXPECT_EQ(InstanceFont().family(), font);
  ExpectStyle("Windows");
  EXPECT_EQ(Combo("LanguageComboBox")->currentIndex(), kLanguageAuto);
  ExpectCaptions(false);
  EXPECT_EQ(Stored(), keyLine_ + values);
}

// The poll notices a change of the user's language (locale.conf) at its next
// tick; only the automatic choice lets the captions follow it.
struct PollCase {
  const char* name;
  std::string values;
  bool germanBefore;
  bool germanAfter;
};

class LanguagePoll : public WindowSettings, public ::testing::WithParamInterface<PollCase> {};

TEST_P(LanguagePoll, CaptionsFollowTheUsersLanguageOnlyInAuto) {
  const PollCase& c = GetParam();
  Store(c.values);
  Show();
  ExpectCaptions(c.germanBefore);
  config_.WriteFile("locale.conf", "LANG=de_DE.UTF-8\n");
  // The tick that sees the change refreshes in the same turn.
  ASSERT_TRUE(QTest::qWaitFor([] { return LastUserLanguage() == kGermanGermany; }, kHangGuardMs))
      << "the poll never ran";
  ExpectCaptions(c.germanAfter);
}

INSTANTIATE_TEST_SUITE_P(Settings, LanguagePoll,
                         ::testing::Values(PollCase{"Auto", "", false, true},
                                           PollCase{"Deutsch", "\"Language\"=dword:00000001\n", true, true},
                                           PollCase{"English", "\"Language\"=dword:00000002\n", false, false}),
                         [](const ::testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

TEST_F(WindowSettings, ClosingTheWindowStopsThePoll) {
  Show();
  auto* timer = Control<QTimer>("Timer1");
  EXPECT_TRUE(timer->isActive());
  form_->close();
  EXPECT_FALSE(timer->isActive());
}

// The window's size, place and splits and each list's order are kept when it
// closes and taken again at the next start; a kept place that no screen
// shows any more comes back on the primary screen.
TEST_F(WindowSettings, SizeSplitsAndOrdersAreKeptAndRestored) {
  Show();
  form_->resize(700, 520);
  auto* page = form_->findChild<BrowserPage*>();
  ASSERT_NE(page, nullptr);
  page->SetSplits(300, 400);
  Control<QAction>("InstancesByNameAction")->trigger();
  EXPECT_EQ(StoredValue("InstancesSort"), "1");
  form_.reset();
  EXPECT_EQ(StoredValue("WindowWidth"), "700");
  EXPECT_EQ(StoredValue("WindowHeight"), "520");
  EXPECT_EQ(StoredValue("LowerHeight"), "300");
  EXPECT_EQ(StoredValue("InstancesWidth"), "400");

  Show();
  EXPECT_EQ(form_->size(), QSize(700, 520));
  page = form_->findChild<BrowserPage*>();
  EXPECT_EQ(page->LowerHeight(), 300);
  EXPECT_EQ(page->InstancesWidth(), 400);
  EXPECT_EQ(Control<QGroupBox>("GroupBox2")->size(), QSize(400, 300));
  EXPECT_TRUE(Control<QAction>("InstancesByNameAction")->isChecked());
  EXPECT_TRUE(Control<QAction>("ServicesByArrivalAction")->isChecked());
  form_.reset();

  // 20000 pixels to the right of every screen.
  Store(
      "\"WindowLeft\"=dword:00004e20\n\"WindowTop\"=dword:00000010\n\"WindowWidth\"=dword:000002bc\n"
      "\"WindowHeight\"=dword:00000208\n\"LowerHeight\"=dword:00007fff\n");
  Show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.intersects(QRect(form_->pos(), form_->size()))) << form_->x() << "," << form_->y();
  EXPECT_EQ(form_->size(), QSize(700, 520).boundedTo(screen.size()).expandedTo(form_->minimumSize()));
  // A split larger than the page is shrunk so that every box keeps some room.
  EXPECT_GT(Control<QGroupBox>("GroupBox1")->height(), 0);
  EXPECT_LT(Control<QGroupBox>("GroupBox2")->height(), form_->height());
  EXPECT_TRUE(messages_.boxes.empty());
}

// Without any kept layout the window opens exactly as designed.
TEST_F(WindowSettings, WithoutKeptLayoutTheBoxesStandAsDesigned) {
  Show();
  EXPECT_EQ(form_->size(), QSize(632, 446));
  // The page's size is the look's: the boxes keep the design's margins in it.
  EXPECT_EQ(Control<QGroupBox>("GroupBox1")->pos(), QPoint(8, 6));
  EXPECT_EQ(Control<QGroupBox>("GroupBox2")->size(), QSize(301, 195));
  EXPECT_EQ(Control<QGroupBox>("GroupBox3")->x(), 315);
  EXPECT_EQ(Control<QGroupBox>("GroupBox3")->y(), Control<QGroupBox>("GroupBox2")->y());
}

}  // namespace
}  // namespace quorvel

// The settings store over its per-user file: the key made on first use, every
// kind of bad file, typed reads, and writes that never leave half a file.
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "platform/planted_files.h"
#include "platform/scoped_config_folder.h"

namespace quorvel::platform {
namespace {

constexpr const char* kCompany = "Maker Ltd";
constexpr const char* kProduct = "Quorvel";
const std::filesystem::path kRelative = std::filesystem::path("Maker Ltd") / "Quorvel.reg";
// Ends right after the key line so that tests can append values. The store closes a key with a
// blank line, so an empty key is written as this text plus one more newline.
constexpr const char* kHeader = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n";

// GoogleTest builds a new fixture for each test, so each one starts with its own configuration
// folder and no settings file in it.
class SettingsStore : public ::testing::Test {
 protected:
  testing::ScopedConfigFolder config_;
};

TEST_F(SettingsStore, FileIsTheMakersFolderAndTheProductName) {
  EXPECT_EQ(SettingsFilePath(kCompany, kProduct), config_.Folder() / kRelative);
  // The slash turns into an underscore and a name of two dots into a single one, so each name
  // stays one component of the path below the configuration folder.
  EXPECT_EQ(SettingsFilePath("a/b", ".."), config_.Folder() / "a_b" / "_.reg");
}

// Without the create flag Open gives no key and writes nothing. With it, the file is already on
// disk when Open returns, before a value is written.
TEST_F(SettingsStore, FirstOpenCreatesTheKeyEmpty) {
  EXPECT_FALSE(SettingsKey::Open(kCompany, kProduct, false)) << "opened a key that does not exist";
  EXPECT_FALSE(config_.ReadFile(kRelative));

  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->ValueExists("Font"));
  EXPECT_EQ(config_.ReadFile(kRelative), std::string(kHeader) + "\n");
  EXPECT_TRUE(SettingsKey::Open(kCompany, kProduct, false));
}

// The inner scope ends the first key before the second is opened, so the values read below come
// from the file and not from an object still in memory.
TEST_F(SettingsStore, ValuesAreTypedAndReadBack) {
  {
    auto key = SettingsKey::Open(kCompany, kProduct, true);
    ASSERT_TRUE(key);
    key->WriteString("Font", "Arial \"Unicode\" MS");
    key->WriteInteger("Language", 2);
  }
  auto key = SettingsKey::Open(kCompany, kProduct, false);
  ASSERT_TRUE(key);
  // Value names are looked up without regard to case: "font" finds the value written as "Font".
  EXPECT_EQ(key->ReadString("font"), "Arial \"Unicode\" MS");
  EXPECT_EQ(key->ReadInteger("Language"), 2u);
  EXPECT_EQ(key->DataType("Language"), RegistryDataType::Integer);
  // A quote inside a string is escaped with a backslash, and an integer is written as eight
  // hexadecimal digits, so 2 becomes dword:00000002.
  EXPECT_EQ(config_.ReadFile(kRelative),
            std::string(kHeader) + "\"Font\"=\"Arial \\\"Unicode\\\" MS\"\n\"Language\"=dword:00000002\n\n");
}

// The types are swapped on purpose, Font as a number and Language as text. Reading must not
// convert between them: the text "2" is not accepted as the integer 2. A missing value gives the
// same message as one of the wrong type.
TEST_F(SettingsStore, ReadingAnotherTypeOrAMissingValueNamesTheValue) {
  config_.WriteFile(kRelative, std::string(kHeader) + "\"Font\"=dword:00000001\n\"Language\"=\"2\"\n");
  auto key = SettingsKey::Open(kCompany, kProduct, false);
  ASSERT_TRUE(key);
  // Runs one read and returns the error's text. A read that does not throw gives "no error", which
  // matches none of the expected messages.
  const auto message = [&](auto read) -> std::string {
    try {
      read();
    } catch (const SettingsError& error) {
      return error.what();
    }
    return "no error";
  };
  EXPECT_EQ(message([&] { key->ReadString("Font"); }), "Invalid data type for 'Font'");
  EXPECT_EQ(message([&] { key->ReadInteger("Language"); }), "Invalid data type for 'Language'");
  EXPECT_EQ(message([&] { key->ReadString("Style"); }), "Invalid data type for 'Style'");
}

// A write replaces one value in the text and carries the rest over, including the hex and hex(2)
// data this interface has no typed read for. Writing "Font" updates the existing "FONT" and keeps
// its spelling, where a second entry would leave two values of one name.
TEST_F(SettingsStore, WriteKeepsOtherValuesOtherKeysAndTheNamesSpelling) {
  config_.WriteFile(kRelative,
                    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Other]\n\"X\"=hex:01,02\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n\"FONT\"=\"Arial\"\n"
                    "\"Style\"=\"Carbon\"\n\"Blob\"=hex(2):41,00\n");
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  key->WriteString("Font", "Liberation Sans");
  EXPECT_EQ(config_.ReadFile(kRelative),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Other]\n\"X\"=hex:01,02\n\n"
            "[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n\"FONT\"=\"Liberation Sans\"\n"
            "\"Style\"=\"Carbon\"\n\"Blob\"=hex(2):41,00\n\n");
}

// One damaged file and what can still be read from it. The fields describe the state after Open
// with the create flag, and the same values must survive the next write.
struct BadFile {
  const char* title;
  const char* content;  // nullptr: no file at all
  // Whether Open gives a key at all. The rows below all expect one, since damaged content is not a
  // reason to refuse.
  bool opens;
  const char* font;  // expected, nullptr when absent
  const char* style;
  // False both when Language is missing and when it holds another type.
  bool languageIsInteger;
};

class BadSettingsFile : public SettingsStore, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadSettingsFile, ReadsWhatItCanAndLosesNoValueOnTheNextWrite) {
  const BadFile& c = GetParam();
  if (c.content != nullptr) config_.WriteFile(kRelative, c.content);
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_EQ(key.has_value(), c.opens);
  // A row that expects no key ends here, since the rest reads through it.
  if (!key) return;
  EXPECT_EQ(key->ValueExists("Font"), c.font != nullptr);
  if (c.font) {
    EXPECT_EQ(key->ReadString("Font"), c.font);
  }
  EXPECT_EQ(key->ValueExists("Style"), c.style != nullptr);
  if (c.style) {
    EXPECT_EQ(key->ReadString("Style"), c.style);
  }
  // DataType gives an empty optional for a missing value, and that compares unequal to Integer, so
  // no separate check for existence is needed.
  EXPECT_EQ(key->DataType("Language") == RegistryDataType::Integer, c.languageIsInteger);

  // Writing an unrelated value makes the store write the file anew from what it parsed. The second
  // key then shows whether something readable before was dropped on the way.
  key->WriteInteger("Other", 1);
  auto again = SettingsKey::Open(kCompany, kProduct, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ValueExists("Font"), c.font != nullptr);
  EXPECT_EQ(again->ValueExists("Style"), c.style != nullptr);
  // Compares with the first key and not with the row, so the WrongType case also proves that
  // Language is still a string after the write.
  EXPECT_EQ(again->DataType("Language"), key->DataType("Language"));
}

// Damage costs only the line it is in: with the closing quote of Font missing, Style and Language
// are still read. A missing REGEDIT4 line is tolerated, and so is dword:1 with fewer than eight
// digits. A cut key line leaves no key to read from, so the result is the same as for an empty
// file. The titles become test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingsFile,
    ::testing::Values(
        BadFile{"Missing", nullptr, true, nullptr, nullptr, false}, BadFile{"Empty", "", true, nullptr, nullptr, false},
        BadFile{"CutInTheLastValue",
                "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n\"Font\"=\"Arial\"\n"
                "\"Style\"=\"Carbon\"\n\"Language\"=dwo",
                true, "Arial", "Carbon", false},
        BadFile{"CutInTheKeyLine", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Mak", true, nullptr, nullptr, false},
        BadFile{"NoHeader",
                "[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n\"Style\"=\"Luna\"\n\"Language\"=dword:1\n", true,
                nullptr, "Luna", true},
        BadFile{"NotInTheForm", "\x89PNG\r\n\x1a\n\x01\x02garbage\n{\"Font\": \"Arial\"}\n", true, nullptr, nullptr,
                false},
        BadFile{"DamagedLineAmongGoodOnes",
                "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n\"Font\"=\"Ari\n"
                "\"Style\"=\"Carbon\"\n\"Language\"=dword:00000001\n",
                true, nullptr, "Carbon", true},
        BadFile{"WrongType",
                "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n\"Font\"=\"Arial\"\n"
                "\"Language\"=\"2\"\n",
                true, "Arial", nullptr, false}),
    [](const auto& info) { return info.param.title; });

TEST_F(SettingsStore, UnreadableFileOpensNothingAndIsLeftAlone) {
  // A folder where the file belongs cannot be read, even by root.
  std::filesystem::create_directories(config_.Folder() / kRelative / "inside");
  std::string problem;
  EXPECT_FALSE(SettingsKey::Open(kCompany, kProduct, true, &problem));
  // The problem is the full path followed by the reason, a form the other cases of a refused file
  // share.
  EXPECT_EQ(problem, (config_.Folder() / kRelative).string() + " is a folder");
  EXPECT_TRUE(std::filesystem::is_directory(config_.Folder() / kRelative / "inside"));
}

// --- Files that cannot be read are named with the reason and left alone ---

struct UnreadableCase {
  const char* title;
  // Puts the unreadable thing at the file's path. Only the link case uses the victim. Lambdas
  // without captures convert to this plain function pointer.
  void (*plant)(const std::filesystem::path& file, const std::filesystem::path& victim);
  const char* problem;  // after the file's path
};

const UnreadableCase kUnreadable[] = {
    {"NoRightToRead",
     [](const std::filesystem::path& f, const std::filesystem::path&) {
       testing::WriteBytes(f, kHeader);
       // Root can open a file without any permission bits, so this case depends on the guard the
       // test holds around Open.
       std::filesystem::permissions(f, std::filesystem::perms::none);
     },
     "cannot be read: Permission denied"},
    {"OverOneMebibyte",
     [](const std::filesystem::path& f, const std::filesystem::path&) {
       // The value's text alone is as long as the limit, so the header and the quotes around it
       // push the file over.
       testing::WriteBytes(f, std::string(kHeader) + "\"Style\"=\"" + std::string(kMaxSmallFileSize, 'x') + "\"\n");
     },
     "is larger than 1 MiB"},
    {"Folder",
     [](const std::filesystem::path& f, const std::filesystem::path&) { std::filesystem::create_directory(f); },
     "is a folder"},
    {"LinkToAnotherFile",
     [](const std::filesystem::path& f, const std::filesystem::path& v) { std::filesystem::create_symlink(v, f); },
     "is a symbolic link"},
};

class UnreadableSettingsFile : public SettingsStore, public ::testing::WithParamInterface<UnreadableCase> {};

// Open is asked to create the key, yet must not take an unreadable file for a missing one, as that
// would replace settings the user still has.
TEST_P(UnreadableSettingsFile, OpensNothingNamesTheFileAndWritesNothing) {
  const auto file = config_.Folder() / kRelative;
  const auto victim = config_.Folder() / "victim";
  std::filesystem::create_directories(file.parent_path());
  // The victim is a valid settings file with a Font value, so following the link would succeed and
  // Open would return a key.
  testing::WriteBytes(victim, std::string(kHeader) + "\"Font\"=\"Someone else's\"\n");
  GetParam().plant(file, victim);
  std::string problem;
  {
    // Covers the call to Open alone; the guard has ended before the checks below read the files.
    const testing::WithoutRightsOverride asAnyUser;
    EXPECT_FALSE(SettingsKey::Open(kCompany, kProduct, true, &problem));
  }
  EXPECT_EQ(problem, file.string() + " " + GetParam().problem);
  EXPECT_EQ(testing::ReadBytes(victim), std::string(kHeader) + "\"Font\"=\"Someone else's\"\n");
  EXPECT_FALSE(std::filesystem::exists(UnparsedSettingsFilePath(file)));
  std::size_t entries = 0;
  // The planted entry must be the only one. The victim lies one folder higher and is not counted.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary or a copy was left";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableSettingsFile, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(SettingsStore, AnotherUsersFileIsReadButNeverReplaced) {
  const std::string before = std::string(kHeader) + "\"Font\"=\"Arial\"\n";
  config_.WriteFile(kRelative, before);
  // Changing a file's owner takes rights an ordinary user lacks, so the test is skipped where that
  // fails.
  if (!testing::GiveAway(config_.Folder() / kRelative)) GTEST_SKIP() << "cannot give a file away here";
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("Font"), "Arial");
  try {
    key->WriteInteger("Language", 1);
    ADD_FAILURE() << "wrote over another user's file";
  } catch (const SettingsError& error) {
    // The message names the value, as for other failed writes, while Problem() carries the path
    // and the reason.
    EXPECT_STREQ(error.what(), "Failed to set data for 'Language'");
    EXPECT_EQ(error.Problem(), (config_.Folder() / kRelative).string() + " belongs to another user");
  }
  EXPECT_EQ(config_.ReadFile(kRelative), before);
}

// --- Files that do not parse are kept; regedit's own export is read ---

TEST_F(SettingsStore, AFileThatDoesNotParseIsKeptAsBadBeforeANewOneIsWritten) {
  // The length is given because the text holds a zero byte, at which a plain literal would end. It
  // counts 8 bytes up to the second line feed, 3 more up to \xff and 13 for the rest, 24 together.
  const std::string junk("\x89PNG\r\n\x1a\n\x00\x01\xff binary junk\n", 24);
  config_.WriteFile(kRelative, junk);
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  // The copy exists as soon as Open returns. The junk holds no key, so creating one already
  // replaces the file, and the old bytes must be set aside before that.
  EXPECT_EQ(config_.ReadFile("Maker Ltd/Quorvel.reg.bad"), junk);
  EXPECT_EQ(config_.ReadFile(kRelative), std::string(kHeader) + "\n");

  // Once replaced, the file parses: a later write keeps the first copy.
  key->WriteInteger("Language", 2);
  EXPECT_EQ(config_.ReadFile("Maker Ltd/Quorvel.reg.bad"), junk);
}

// Unlike the junk above, this file does hold the key, so Open has nothing to create and writes
// nothing. The copy is made only when a write is about to drop the damaged line.
TEST_F(SettingsStore, ADamagedLineKeepsTheWholeFileAsBadAtTheFirstWrite) {
  const std::string damaged = std::string(kHeader) + "\"Font\"=\"Ari\n\"Style\"=\"Carbon\"\n";
  config_.WriteFile(kRelative, damaged);
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  EXPECT_FALSE(config_.ReadFile("Maker Ltd/Quorvel.reg.bad")) << "nothing is written before a choice";
  key->WriteInteger("Language", 1);
  EXPECT_EQ(config_.ReadFile("Maker Ltd/Quorvel.reg.bad"), damaged);
  // The broken Font line is gone from the new file and survives only in the copy.
  EXPECT_EQ(config_.ReadFile(kRelative),
            std::string(kHeader) + "\"Style\"=\"Carbon\"\n\"Language\"=dword:00000001\n\n");
}

// Starts with the byte order mark FF FE and puts the low byte of each unit first, so U+20AC
// becomes AC 20.
std::string Utf16LittleEndian(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The export differs in encoding, first line and line ends, yet none of these counts as damage, so
// no copy is kept. The next write turns it into UTF-8 text with the REGEDIT4 line and plain line
// feeds.
TEST_F(SettingsStore, ARegeditExportInUtf16IsReadAndWrittenBackInTheUsualForm) {
  config_.WriteFile(kRelative, Utf16LittleEndian(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                                 u"[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\r\n"
                                                 u"\"Font\"=\"Schrift \u00e4\u20ac\"\r\n"
                                                 u"\"Style\"=\"Carbon\"\r\n"
                                                 u"\"Language\"=dword:00000001\r\n\r\n"));
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("Font"), "Schrift \u00e4\u20ac");
  EXPECT_EQ(key->ReadString("Style"), "Carbon");
  EXPECT_EQ(key->ReadInteger("Language"), 1u);
  key->WriteInteger("Language", 2);
  EXPECT_FALSE(config_.ReadFile("Maker Ltd/Quorvel.reg.bad")) << "the export was read whole";
  EXPECT_EQ(config_.ReadFile(kRelative), std::string(kHeader) +
                                             "\"Font\"=\"Schrift \u00e4\u20ac\"\n\"Style\"=\"Carbon\"\n"
                                             "\"Language\"=dword:00000002\n\n");
}

// --- What a crash left, and links where the temporary goes ---

TEST_F(SettingsStore, ATemporaryLeftByACrashIsRemovedAtTheNextWrite) {
  config_.WriteFile(kRelative, std::string(kHeader));
  const auto crashed = config_.Folder() / "Maker Ltd" / ".Quorvel.reg.k3Jq9Z";
  testing::WriteBytes(crashed, std::string(kHeader) + "\"Fo");
  // Twice the age limit puts the file clearly past it; a young temporary could belong to a write
  // still under way.
  testing::MakeOld(crashed, 2 * kAbandonedTemporaryAge);
  const auto planted = config_.Folder() / "Maker Ltd" / ".Quorvel.reg.Pl4nt3";
  const auto victim = config_.Folder() / "victim";
  testing::WriteBytes(victim, "not ours");
  std::filesystem::create_symlink(victim, planted);
  // The link is made just as old and its name has the same pattern, so being a link is the one
  // thing that can spare it.
  testing::MakeOld(planted, 2 * kAbandonedTemporaryAge);

  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  EXPECT_TRUE(std::filesystem::exists(crashed)) << "reading alone writes nothing";
  key->WriteInteger("Language", 1);
  EXPECT_FALSE(std::filesystem::exists(crashed));
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_EQ(testing::ReadBytes(victim), "not ours");
}

// No folder can be made where a file already has the name, so Open fails although creation was
// asked for, and it must not clear the way by removing that file.
TEST_F(SettingsStore, KeyCannotBeCreatedWhereTheMakersFolderIsAFile) {
  config_.WriteFile("Maker Ltd", "not a folder");
  EXPECT_FALSE(SettingsKey::Open(kCompany, kProduct, true));
  EXPECT_EQ(config_.ReadFile("Maker Ltd"), "not a folder");
}

// Lowers the largest file this process may write, so that writes fail even
// for root; SIGXFSZ is ignored so the write reports EFBIG instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal is ignored before the limit drops, because by default SIGXFSZ ends the process.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. A process may raise it again up to the hard limit without
    // special rights, which the destructor relies on.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler, so no write can meet the low limit with the old
    // handler in place.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST_F(SettingsStore, FailedWriteLeavesThePreviousFileWholeAndReportsTheValue) {
  const std::string before = std::string(kHeader) + "\"Font\"=\"Arial\"\n\"Language\"=dword:00000001\n";
  config_.WriteFile(kRelative, before);
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  std::string message;
  std::string problem;
  {
    // The header alone is longer than 16 bytes, so no new version of the file can be written
    // whole. The scope ends before the checks, because the limit holds for the entire process and
    // would also cut a report the test program writes to a file.
    const FileSizeLimit limit(16);
    try {
      key->WriteString("Font", "A much longer font name than the sixteen bytes allowed");
    } catch (const SettingsError& error) {
      message = error.what();
      problem = error.Problem();
    }
  }
  EXPECT_EQ(message, "Failed to set data for 'Font'");
  EXPECT_EQ(problem, (config_.Folder() / kRelative).string() + " cannot be written: File too large");
  EXPECT_EQ(config_.ReadFile(kRelative), before);
  EXPECT_EQ(key->ReadString("Font"), "Arial") << "the key must hold what the file holds";
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_.Folder() / "Maker Ltd"), {}), 1);
}

// A value takes one line of the file, so a line break inside it would read back as a damaged line.
// The write is refused and the file stays as Open created it.
TEST_F(SettingsStore, TextWithALineBreakIsNotStored) {
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  EXPECT_THROW(key->WriteString("Font", "two\nlines"), SettingsError);
  EXPECT_EQ(config_.ReadFile(kRelative), std::string(kHeader) + "\n");
}

TEST_F(SettingsStore, LinkedFileIsNeitherReadNorWrittenThroughTheLink) {
  // The target is a valid settings file inside the same folder, so nothing but the link itself can
  // be the reason for the refusal.
  config_.WriteFile("dotfiles/Quorvel.reg", std::string(kHeader));
  std::filesystem::create_directories(config_.Folder() / "Maker Ltd");
  std::filesystem::create_symlink(config_.Folder() / "dotfiles" / "Quorvel.reg", config_.Folder() / kRelative);
  std::string problem;
  EXPECT_FALSE(SettingsKey::Open(kCompany, kProduct, true, &problem));
  EXPECT_EQ(problem, (config_.Folder() / kRelative).string() + " is a symbolic link");
  EXPECT_TRUE(std::filesystem::is_symlink(config_.Folder() / kRelative));
  EXPECT_EQ(config_.ReadFile("dotfiles/Quorvel.reg"), std::string(kHeader));
}

}  // namespace
}  // namespace quorvel::platform

// The settings store over its per-user file: the key made on first use, every
// kind of bad file, typed reads, and writes that never leave half a file.
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "platform/scoped_config_folder.h"

namespace quorvel::platform {
namespace {

constexpr const char* kCompany = "Maker Ltd";
constexpr const char* kProduct = "Quorvel";
const std::filesystem::path kRelative = std::filesystem::path("Maker Ltd") / "Quorvel.reg";
constexpr const char* kHeader = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n";

class SettingsStore : public ::testing::Test {
 protected:
  testing::ScopedConfigFolder config_;
};

TEST_F(SettingsStore, FileIsTheMakersFolderAndTheProductName) {
  EXPECT_EQ(SettingsFilePath(kCompany, kProduct), config_.Folder() / kRelative);
  EXPECT_EQ(SettingsFilePath("a/b", ".."), config_.Folder() / "a_b" / "_.reg");
}

TEST_F(SettingsStore, FirstOpenCreatesTheKeyEmpty) {
  EXPECT_FALSE(SettingsKey::Open(kCompany, kProduct, false)) << "opened a key that does not exist";
  EXPECT_FALSE(config_.ReadFile(kRelative));

  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->ValueExists("Font"));
  EXPECT_EQ(config_.ReadFile(kRelative), std::string(kHeader) + "\n");
  EXPECT_TRUE(SettingsKey::Open(kCompany, kProduct, false));
}

TEST_F(SettingsStore, ValuesAreTypedAndReadBack) {
  {
    auto key = SettingsKey::Open(kCompany, kProduct, true);
    ASSERT_TRUE(key);
    key->WriteString("Font", "Arial \"Unicode\" MS");
    key->WriteInteger("Language", 2);
  }
  auto key = SettingsKey::Open(kCompany, kProduct, false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("font"), "Arial \"Unicode\" MS");
  EXPECT_EQ(key->ReadInteger("Language"), 2u);
  EXPECT_EQ(key->DataType("Language"), RegistryDataType::Integer);
  EXPECT_EQ(config_.ReadFile(kRelative),
            std::string(kHeader) + "\"Font\"=\"Arial \\\"Unicode\\\" MS\"\n\"Language\"=dword:00000002\n\n");
}

TEST_F(SettingsStore, ReadingAnotherTypeOrAMissingValueNamesTheValue) {
  config_.WriteFile(kRelative, std::string(kHeader) + "\"Font\"=dword:00000001\n\"Language\"=\"2\"\n");
  auto key = SettingsKey::Open(kCompany, kProduct, false);
  ASSERT_TRUE(key);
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

TEST_F(SettingsStore, WriteKeepsOtherValuesOtherKeysAndTheNamesSpelling) {
  config_.WriteFile(kRelative, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Other]\n\"X\"=hex:01,02\n\n"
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

struct BadFile {
  const char* title;
  const char* content;  // nullptr: no file at all
  bool opens;
  const char* font;  // expected, nullptr when absent
  const char* style;
  bool languageIsInteger;
};

class BadSettingsFile : public SettingsStore, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadSettingsFile, ReadsWhatItCanAndLosesNoValueOnTheNextWrite) {
  const BadFile& c = GetParam();
  if (c.content != nullptr) config_.WriteFile(kRelative, c.content);
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_EQ(key.has_value(), c.opens);
  if (!key) return;
  EXPECT_EQ(key->ValueExists("Font"), c.font != nullptr);
  if (c.font) {
    EXPECT_EQ(key->ReadString("Font"), c.font);
  }
  EXPECT_EQ(key->ValueExists("Style"), c.style != nullptr);
  if (c.style) {
    EXPECT_EQ(key->ReadString("Style"), c.style);
  }
  EXPECT_EQ(key->DataType("Language") == RegistryDataType::Integer, c.languageIsInteger);

  key->WriteInteger("Other", 1);
  auto again = SettingsKey::Open(kCompany, kProduct, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ValueExists("Font"), c.font != nullptr);
  EXPECT_EQ(again->ValueExists("Style"), c.style != nullptr);
  EXPECT_EQ(again->DataType("Language"), key->DataType("Language"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingsFile,
    ::testing::Values(
        BadFile{"Missing", nullptr, true, nullptr, nullptr, false},
        BadFile{"Empty", "", true, nullptr, nullptr, false},
        BadFile{"CutInTheLastValue",
                "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n\"Font\"=\"Arial\"\n"
                "\"Style\"=\"Carbon\"\n\"Language\"=dwo",
                true, "Arial", "Carbon", false},
        BadFile{"CutInTheKeyLine", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Mak", true, nullptr, nullptr, false},
        BadFile{"NoHeader",
                "[HKEY_CURRENT_USER\\Software\\Maker Ltd\\Quorvel]\n\"Style\"=\"Luna\"\n\"Language\"=dword:1\n",
                true, nullptr, "Luna", true},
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
  EXPECT_FALSE(SettingsKey::Open(kCompany, kProduct, true));
  EXPECT_TRUE(std::filesystem::is_directory(config_.Folder() / kRelative / "inside"));
}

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
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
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
  {
    const FileSizeLimit limit(16);
    try {
      key->WriteString("Font", "A much longer font name than the sixteen bytes allowed");
    } catch (const SettingsError& error) {
      message = error.what();
    }
  }
  EXPECT_EQ(message, "Failed to set data for 'Font'");
  EXPECT_EQ(config_.ReadFile(kRelative), before);
  EXPECT_EQ(key->ReadString("Font"), "Arial") << "the key must hold what the file holds";
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_.Folder() / "Maker Ltd"), {}), 1);
}

TEST_F(SettingsStore, TextWithALineBreakIsNotStored) {
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  EXPECT_THROW(key->WriteString("Font", "two\nlines"), SettingsError);
  EXPECT_EQ(config_.ReadFile(kRelative), std::string(kHeader) + "\n");
}

TEST_F(SettingsStore, LinkedFileIsReplacedAndTheLinkStays) {
  config_.WriteFile("dotfiles/Quorvel.reg", std::string(kHeader));
  std::filesystem::create_directories(config_.Folder() / "Maker Ltd");
  std::filesystem::create_symlink(config_.Folder() / "dotfiles" / "Quorvel.reg", config_.Folder() / kRelative);
  auto key = SettingsKey::Open(kCompany, kProduct, true);
  ASSERT_TRUE(key);
  key->WriteInteger("Language", 1);
  EXPECT_TRUE(std::filesystem::is_symlink(config_.Folder() / kRelative));
  EXPECT_EQ(config_.ReadFile("dotfiles/Quorvel.reg"), std::string(kHeader) + "\"Language\"=dword:00000001\n\n");
}

}  // namespace
}  // namespace quorvel::platform

// The settings key as the program uses it, written and read back through the
// platform's own store: a REGEDIT4 file on Linux, the registry on Windows.
// The values it leaves are read again by the registry's own tool in the Wine
// run (tests/windows/wine-suites).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/settings_store.h"

namespace quorvel::platform {
namespace {

constexpr char kMaker[] = "Quorvel Test Maker";
constexpr char kProduct[] = "Settings Round Trip";
// A name beyond ASCII, a quote and a backslash, as a font or style may hold.
constexpr char kStyle[] = "Gr\xC3\xBCn \"Glas\" C:\\Themes";

std::string Thrown(const std::function<void()>& read) {
  try {
    read();
  } catch (const SettingsError& error) {
    return error.what();
  }
  return "nothing thrown";
}

TEST(SettingsKey, ValuesReadBackWithTheirTypesFromAKeyOpenedAgain) {
  std::string problem;
  auto key = SettingsKey::Open(kMaker, kProduct, true, &problem);
  ASSERT_TRUE(key) << problem;
  key->WriteString("Font", "Courier New");
  key->WriteString("Style", kStyle);
  key->WriteInteger("Language", 7);
  key->WriteInteger("Language", 2);  // the second write replaces the first

  auto again = SettingsKey::Open(kMaker, kProduct, false, &problem);
  ASSERT_TRUE(again) << problem;
  EXPECT_EQ(again->ReadString("Font"), "Courier New");
  EXPECT_EQ(again->ReadString("Style"), kStyle);
  EXPECT_EQ(again->ReadInteger("Language"), 2u);
  EXPECT_EQ(again->DataType("Font"), RegistryDataType::String);
  EXPECT_EQ(again->DataType("Language"), RegistryDataType::Integer);
}

TEST(SettingsKey, AValueOfAnotherTypeOrNoneAtAllIsInvalidData) {
  auto key = SettingsKey::Open(kMaker, kProduct, true);
  ASSERT_TRUE(key);
  key->WriteString("Font", "Courier New");
  key->WriteInteger("Language", 2);
  EXPECT_EQ(Thrown([&] { key->ReadInteger("Font"); }), "Invalid data type for 'Font'");
  EXPECT_EQ(Thrown([&] { key->ReadString("Language"); }), "Invalid data type for 'Language'");
  EXPECT_EQ(Thrown([&] { key->ReadString("Missing"); }), "Invalid data type for 'Missing'");
  EXPECT_FALSE(key->ValueExists("Missing"));
  EXPECT_FALSE(key->DataType("Missing").has_value());
}

TEST(SettingsKey, AMissingKeyIsOnlyMadeWhenAskedTo) {
  std::string problem = "untouched";
  EXPECT_FALSE(SettingsKey::Open(kMaker, "Never Made", false, &problem));
  EXPECT_EQ(problem, "");
  EXPECT_FALSE(SettingsKey::Open(kMaker, "Never Made", false));
}

}  // namespace
}  // namespace quorvel::platform

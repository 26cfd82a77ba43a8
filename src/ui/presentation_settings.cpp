/*
 * Keeps the user's font, style, language, list orders and window layout in a
 * platform::SettingsKey. Every write goes through Store, which puts the value in unsaved_ and then
 * writes out that whole map, so a choice that failed earlier goes along with a later one.
 * LoadBrowserSettings opens the key without creating it and so relies on LoadSettings having run
 * first. The free functions at the end build the list of font names and pick the instance list's
 * font from it.
 */
#include "ui/presentation_settings.h"

#include <utility>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QRegularExpression>

#include "console/language_state.h"
#include "platform/message_box.h"
#include "platform/settings_store.h"

namespace quorvel {

namespace {

constexpr const char* kFontValue = "Font";
constexpr const char* kStyleValue = "Style";
constexpr const char* kLanguageValue = "Language";
constexpr const char* kServicesSortValue = "ServicesSort";
constexpr const char* kInstancesSortValue = "InstancesSort";
constexpr const char* kWindowLeftValue = "WindowLeft";
constexpr const char* kWindowTopValue = "WindowTop";
constexpr const char* kWindowWidthValue = "WindowWidth";
constexpr const char* kWindowHeightValue = "WindowHeight";
constexpr const char* kWindowMaximizedValue = "WindowMaximized";
constexpr const char* kLowerHeightValue = "LowerHeight";
constexpr const char* kInstancesWidthValue = "InstancesWidth";
// A stored size beyond this is damage, not a screen.
constexpr std::int32_t kLargestStoredExtent = 32767;
constexpr const char* kChoicesKeptNote = "Choices made now are kept until the program ends, but not saved.";

// A stored integer as the signed number it was written from (a window left
// of the primary screen has a negative position).
std::optional<std::int32_t> StoredInteger(const platform::SettingsKey& key, const char* name) {
  if (!key.ValueExists(name)) return std::nullopt;
  // The cast undoes AsStored: a left edge of -10 is stored as 4294967286 and comes back as -10.
  return static_cast<std::int32_t>(key.ReadInteger(name));
}

// Zero, negative and oversized numbers count as missing, so 32767 is accepted while 0 and 32768
// give nothing.
std::optional<int> StoredExtent(const platform::SettingsKey& key, const char* name) {
  const auto value = StoredInteger(key, name);
  if (!value || *value <= 0 || *value > kLargestStoredExtent) return std::nullopt;
  return *value;
}

SortOrder StoredOrder(const platform::SettingsKey& key, const char* name) {
  const auto value = StoredInteger(key, name);
  // An empty optional equals no number, so a missing value and an unknown one both end as
  // kArrival.
  return value == static_cast<std::int32_t>(SortOrder::kByName) ? SortOrder::kByName : SortOrder::kArrival;
}

std::uint32_t AsStored(std::int32_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

PresentationSettings::PresentationSettings(std::string manufacturer, std::string productName, StyleSwitcher& styles)
    : manufacturer_(std::move(manufacturer)), productName_(std::move(productName)), styles_(styles) {}

void PresentationSettings::ShowError(const std::string& text) const {
  platform::ShowMessageBox(productName_, text, platform::MessageBoxIcon::Error);
}

void PresentationSettings::ReportStoreProblem(const std::string& text) {
  if (storeProblemReported_) return;
  // Set before the box opens, because a box can run an event loop in which another store fails;
  // that failure must not open a second box.
  storeProblemReported_ = true;
  platform::ShowMessageBox(productName_, text + "\n" + kChoicesKeptNote, platform::MessageBoxIcon::Warning);
}

// Throws SettingsError for a name of 257 or more UTF-16 units, which the catch in LoadSettings
// reports like any other unreadable value.
QString PresentationSettings::StoredName(const platform::SettingsKey& key, const char* name) const {
  QString value = QString::fromStdString(key.ReadString(name));
  // Trying a damaged megabyte-long name against every look, and showing it,
  // would hold the window up for seconds.
  if (value.size() > kMaxStoredNameLength) {
    throw platform::SettingsError("Failed to get data for '" + std::string(name) + "': longer than " +
                                  std::to_string(kMaxStoredNameLength) + " characters");
  }
  return value;
}

void PresentationSettings::LoadSettings() {
  // Set first, so that the early return and a failed read of the font both leave the default in
  // place.
  useFont_ = kDefaultInstanceFont;
  std::string problem;
  auto key = platform::SettingsKey::Open(manufacturer_, productName_, true, &problem);
  if (!key) {
    ReportStoreProblem("The settings file cannot be used: " + problem + ".");
    return;
  }
  try {
    if (key->ValueExists(kFontValue)) useFont_ = StoredName(*key, kFontValue);
    if (key->ValueExists(kStyleValue)) styles_.TrySetStyle(StoredName(*key, kStyleValue));
    if (key->ValueExists(kLanguageValue)) {
      // Only the low 16 bits count: a stored 65537 sets language 1.
      SetLanguageSetting(static_cast<uint16_t>(key->ReadInteger(kLanguageValue) & 0xFFFF));
    }
  } catch (const platform::SettingsError& error) {
    ShowError(error.what());
  }
}

void PresentationSettings::Store(const std::string& name, StoredValue value) {
  // Keyed by value name, so a newer choice replaces one still waiting and only the latest is
  // written.
  unsaved_[name] = std::move(value);
  std::string problem;
  auto key = platform::SettingsKey::Open(manufacturer_, productName_, true, &problem);
  if (!key) {
    ReportStoreProblem("The settings file cannot be used: " + problem + ".");
    return;
  }
  try {
    // An entry leaves the map only after its write returned. When a write throws, that entry and
    // those behind it stay for the next call. The references into the entry end with the erase,
    // which therefore comes last.
    while (!unsaved_.empty()) {
      const auto& [valueName, stored] = *unsaved_.begin();
      if (const auto* text = std::get_if<std::string>(&stored)) {
        key->WriteString(valueName, *text);
      } else {
        key->WriteInteger(valueName, std::get<std::uint32_t>(stored));
      }
      unsaved_.erase(unsaved_.begin());
    }
  } catch (const platform::SettingsError& error) {
    // The entry that failed is still the first one, since it was not erased. It has to go, or it
    // would stop every later Store at the same place; the entries behind it wait for the next
    // call.
    if (error.Problem().empty()) {
      // The value itself cannot be stored (a name with a line break): its
      // own message every time, and nothing to try again.
      unsaved_.erase(unsaved_.begin());
      ShowError(error.what());
      return;
    }
    ReportStoreProblem(std::string(error.what()) + ": " + error.Problem() + ".");
  }
}

void PresentationSettings::SaveFont(const QString& customFont) { Store(kFontValue, customFont.toStdString()); }

void PresentationSettings::SaveStyle() { Store(kStyleValue, styles_.ActiveStyleName().toStdString()); }

void PresentationSettings::SaveLanguage() { Store(kLanguageValue, std::uint32_t{LanguageSetting()}); }

void PresentationSettings::PickStyle(const QString& name) {
  // The style may be refused, so SaveStyle asks for the active style's name instead of storing the
  // picked one.
  styles_.TrySetStyle(name);
  SaveStyle();
}

bool PresentationSettings::PickLanguage(int index) {
  // -1 is a list with nothing selected, not a choice.
  if (index < 0 || index == LanguageSetting()) return false;
  // The list index is itself the stored setting, so reordering the list would change the meaning
  // of values already saved.
  SetLanguageSetting(static_cast<uint16_t>(index));
  SaveLanguage();
  return true;
}

PresentationSettings::BrowserSettings PresentationSettings::LoadBrowserSettings() {
  BrowserSettings settings;
  // The key is there: LoadSettings made it, or said why not.
  auto key = platform::SettingsKey::Open(manufacturer_, productName_, false);
  if (!key) return settings;
  try {
    // Fields are filled one at a time, so after a throw those already read are returned and the
    // others keep their defaults.
    settings.servicesOrder = StoredOrder(*key, kServicesSortValue);
    settings.instancesOrder = StoredOrder(*key, kInstancesSortValue);
    const auto left = StoredInteger(*key, kWindowLeftValue);
    const auto top = StoredInteger(*key, kWindowTopValue);
    const auto width = StoredExtent(*key, kWindowWidthValue);
    const auto height = StoredExtent(*key, kWindowHeightValue);
    // A place needs all four numbers: with a stored width of 0, StoredExtent gives nothing and the
    // good left and top are dropped too.
    if (left && top && width && height) settings.layout.place = QRect(*left, *top, *width, *height);
    settings.layout.maximized = StoredInteger(*key, kWindowMaximizedValue).value_or(0) != 0;
    settings.layout.lowerHeight = StoredExtent(*key, kLowerHeightValue);
    settings.layout.instancesWidth = StoredExtent(*key, kInstancesWidthValue);
  } catch (const platform::SettingsError& error) {
    ShowError(error.what());
  }
  return settings;
}

void PresentationSettings::SaveSortOrder(bool instances, SortOrder order) {
  Store(instances ? kInstancesSortValue : kServicesSortValue, static_cast<std::uint32_t>(order));
}

void PresentationSettings::SaveLayout(const WindowLayout& layout, const WindowLayout& before) {
  // All four numbers are written even if only one changed, because the reader takes them only
  // together. A layout without a place leaves the stored one alone.
  if (layout.place && layout.place != before.place) {
    Store(kWindowLeftValue, AsStored(layout.place->x()));
    Store(kWindowTopValue, AsStored(layout.place->y()));
    Store(kWindowWidthValue, AsStored(layout.place->width()));
    Store(kWindowHeightValue, AsStored(layout.place->height()));
  }
  if (layout.maximized != before.maximized) Store(kWindowMaximizedValue, std::uint32_t{layout.maximized});
  if (layout.lowerHeight && layout.lowerHeight != before.lowerHeight) {
    Store(kLowerHeightValue, AsStored(*layout.lowerHeight));
  }
  if (layout.instancesWidth && layout.instancesWidth != before.instancesWidth) {
    Store(kInstancesWidthValue, AsStored(*layout.instancesWidth));
  }
}

namespace {

// The family of a name as the toolkit lists a family that several foundries
// make ("Nimbus Sans [URW ]"); any other name as it is.
QString FamilyOf(const QString& listedName) {
  // Needs a name, a space and a closing bracketed part, so "[URW ]" alone is no match. The greedy
  // group strips the last bracket only: "A [b] [c]" gives "A [b]".
  static const QRegularExpression tagged(QStringLiteral(R"(^(.*\S) \[[^\]]*\]$)"));
  const QRegularExpressionMatch match = tagged.match(listedName);
  return match.hasMatch() ? match.captured(1) : listedName;
}

}  // namespace

QStringList FontListOf(const QStringList& families) {
  QHash<QString, int> named;  // family names of any letter case, counted
  // Counted in advance because this font heads the list anyway; a listed family of the same name
  // then reaches 2 and keeps its foundry.
  ++named[kWindowFontName.toCaseFolded()];
  for (const QString& listed : families) ++named[FamilyOf(listed).toCaseFolded()];
  QStringList list{kWindowFontName};
  for (const QString& listed : families) {
    const QString family = FamilyOf(listed);
    // With "Nimbus Sans [URW ]", "Nimbus Sans [Other]" and "Courier [X]", the first family counts
    // 2 and both entries stay whole, while the third counts 1 and becomes "Courier".
    list += named.value(family.toCaseFolded()) == 1 ? family : listed;
  }
  return list;
}

QStringList OfferedFonts() {
  QStringList fonts = FontListOf(QFontDatabase::families());
  // The window's design font may not exist here: the list offers the family
  // the system really shows in its place.
  if (!QFontDatabase::hasFamily(kWindowFontName)) {
    const QString shown = QFontInfo(QFont(kWindowFontName)).family();
    // FontListOf puts the design font first, so this removes that entry and no other.
    fonts.removeFirst();
    if (!fonts.contains(shown, Qt::CaseInsensitive)) fonts.prepend(shown);
  }
  return fonts;
}

std::optional<QString> ChooseInstanceFont(const QString& useFont, const QStringList& fontList) {
  for (const QString& candidate : {useFont, kDefaultInstanceFont, kFallbackInstanceFont}) {
    // A name stored with its foundry finds the family listed alone.
    for (const QString& name : {candidate, FamilyOf(candidate)}) {
      // Answers with the candidate's own spelling, not the list's: "arial" is returned as "arial"
      // where the list holds "Arial", so a lookup of the result must ignore case too.
      if (fontList.contains(name, Qt::CaseInsensitive)) return name;
    }
  }
  return std::nullopt;
}

}  // namespace quorvel

#include "ui/presentation_settings.h"

#include <functional>
#include <utility>

#include "console/language_state.h"
#include "platform/message_box.h"
#include "platform/settings_store.h"

namespace quorvel {

namespace {

constexpr const char* kFontValue = "Font";
constexpr const char* kStyleValue = "Style";
constexpr const char* kLanguageValue = "Language";

}  // namespace

PresentationSettings::PresentationSettings(std::string manufacturer, std::string productName, StyleSwitcher& styles)
    : manufacturer_(std::move(manufacturer)), productName_(std::move(productName)), styles_(styles) {}

void PresentationSettings::ShowError(const std::string& text) const {
  platform::ShowMessageBox(productName_, text, platform::MessageBoxIcon::Error);
}

void PresentationSettings::LoadSettings() {
  useFont_ = kDefaultInstanceFont;
  auto key = platform::SettingsKey::Open(manufacturer_, productName_, true);
  if (!key) return;
  try {
    if (key->ValueExists(kFontValue)) useFont_ = QString::fromStdString(key->ReadString(kFontValue));
    if (key->ValueExists(kStyleValue)) styles_.TrySetStyle(QString::fromStdString(key->ReadString(kStyleValue)));
    if (key->ValueExists(kLanguageValue)) {
      SetLanguageSetting(static_cast<uint16_t>(key->ReadInteger(kLanguageValue) & 0xFFFF));
    }
  } catch (const platform::SettingsError& error) {
    ShowError(error.what());
  }
}

void PresentationSettings::Store(const std::function<void(platform::SettingsKey&)>& write) const {
  auto key = platform::SettingsKey::Open(manufacturer_, productName_, true);
  if (!key) return;
  try {
    write(*key);
  } catch (const platform::SettingsError& error) {
    ShowError(error.what());
  }
}

void PresentationSettings::SaveFont(const QString& customFont) {
  Store([&](platform::SettingsKey& key) { key.WriteString(kFontValue, customFont.toStdString()); });
}

void PresentationSettings::SaveStyle() {
  Store([this](platform::SettingsKey& key) { key.WriteString(kStyleValue, styles_.ActiveStyleName().toStdString()); });
}

void PresentationSettings::SaveLanguage() {
  Store([](platform::SettingsKey& key) { key.WriteInteger(kLanguageValue, LanguageSetting()); });
}

void PresentationSettings::PickStyle(const QString& name) {
  styles_.TrySetStyle(name);
  SaveStyle();
}

bool PresentationSettings::PickLanguage(int index) {
  // -1 is a list with nothing selected, not a choice.
  if (index < 0 || index == LanguageSetting()) return false;
  SetLanguageSetting(static_cast<uint16_t>(index));
  SaveLanguage();
  return true;
}

QStringList FontListOf(const QStringList& families) { return QStringList{kWindowFontName} + families; }

std::optional<QString> ChooseInstanceFont(const QString& useFont, const QStringList& fontList) {
  for (const QString& candidate : {useFont, kDefaultInstanceFont, kFallbackInstanceFont}) {
    if (fontList.contains(candidate, Qt::CaseInsensitive)) return candidate;
  }
  return std::nullopt;
}

}  // namespace quorvel

// The three presentation settings (font of the instance list, style,
// language): read at window creation, written when the user picks one.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "ui/list_filter.h"
#include "ui/style_switcher.h"
#include "ui/window_layout.h"

namespace quorvel {

namespace platform {
class SettingsKey;
}

inline const QString kWindowFontName = QStringLiteral("MS Shell Dlg 2");
inline const QString kDefaultInstanceFont = QStringLiteral("Arial Unicode MS");
inline const QString kFallbackInstanceFont = QStringLiteral("Lucida Sans Unicode");

// A stored font or style name longer than this is taken as damaged at once:
// no installed font or look bears one.
inline constexpr qsizetype kMaxStoredNameLength = 256;

class PresentationSettings {
 public:
  // The settings key is "Software\<manufacturer>\<productName>"; message
  // boxes carry the product name as caption. `styles` must outlive this.
  PresentationSettings(std::string manufacturer, std::string productName, StyleSwitcher& styles);

  // Reads "Font", "Style" and "Language" in this order, creating the key when
  // it is missing. A stored style is switched to at once; the language goes
  // to LanguageSetting. A value of the wrong type, or a name longer than
  // kMaxStoredNameLength, is reported and ends the reading: the values after
  // it keep their defaults. A settings file that cannot be read or written
  // is reported once, naming the file and why.
  void LoadSettings();

  // The stored font name, or the default font when none is stored.
  const QString& UseFont() const { return useFont_; }

  // Each writes its one value. When the file cannot be read or written, the
  // first such failure of the run is reported in a box naming the file and
  // why; the choice is kept and written with the next write that works.
  void SaveFont(const QString& customFont);
  void SaveStyle();     // the name of the style in force
  void SaveLanguage();  // LanguageSetting

  // The combo handlers' work. PickStyle tries the style, then stores the
  // style in force. PickLanguage answers whether the language setting
  // changed (then the captions need refreshing); picking the setting in
  // force writes nothing.
  void PickStyle(const QString& name);
  bool PickLanguage(int index);

  // The Browser page's settings beyond the three above: each list's order
  // and the window's place, size and splits. Read after the three, on their
  // own: a value of the wrong type is reported and ends this reading alone;
  // a number out of range is ignored.
  struct BrowserSettings {
    SortOrder servicesOrder = SortOrder::kArrival;
    SortOrder instancesOrder = SortOrder::kArrival;
    WindowLayout layout;
  };
  BrowserSettings LoadBrowserSettings();
  void SaveSortOrder(bool instances, SortOrder order);
  // Writes the values that differ from `before` (what was read, or last written).
  void SaveLayout(const WindowLayout& layout, const WindowLayout& before);

 private:
  using StoredValue = std::variant<std::string, std::uint32_t>;
  void ShowError(const std::string& text) const;
  // The first failure of the store in this run reaches the user; later ones
  // would only repeat it.
  void ReportStoreProblem(const std::string& text);
  // Opens the key (creating it) and writes every choice not yet stored.
  void Store(const std::string& name, StoredValue value);
  QString StoredName(const platform::SettingsKey& key, const char* name) const;
  std::string manufacturer_;
  std::string productName_;
  StyleSwitcher& styles_;
  QString useFont_ = kDefaultInstanceFont;
  std::map<std::string, StoredValue> unsaved_;
  bool storeProblemReported_ = false;
};

// The fonts offered: the window's font first, then the screen's families,
// each without its foundry where the family name alone is not listed twice.
QStringList FontListOf(const QStringList& families);

// The fonts offered on this system: FontListOf its families, and when the
// window's design font is not there, the family the system really shows in
// its place first instead.
QStringList OfferedFonts();

// The font the instance list gets at the first show: `useFont`, else the
// default font, else its fallback, whichever the list holds first (letter
// case does not matter; a name with its foundry also finds the family listed
// alone); nothing when it holds none of them.
std::optional<QString> ChooseInstanceFont(const QString& useFont, const QStringList& fontList);

}  // namespace quorvel

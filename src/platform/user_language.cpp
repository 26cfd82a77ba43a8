/*
 * Turns a POSIX locale name into a Windows language identifier. The name is cut to language and
 * territory and put into the tables' letter case; the pair is then looked up in kLocales, and
 * failing that the language alone in kPrimaryLanguages. An unlisted language gives 0.
 */
#include "platform/user_language.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace quorvel::platform {

namespace {

struct PrimaryEntry {
  std::string_view language;  // ISO 639 code, lower case
  uint16_t primary;
};

struct LocaleEntry {
  std::string_view locale;  // language_TERRITORY
  uint16_t id;
};

constexpr std::array<PrimaryEntry, 28> kPrimaryLanguages{{
    {"ar", 0x01}, {"ca", 0x03}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09},
    {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E}, {"it", 0x10}, {"ja", 0x11},
    {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"tr", 0x1F}, {"uk", 0x22}, {"zh", 0x04},
}};

// Territories whose sublanguage is not the language's default one, and the
// defaults that differ from sublanguage 1.
constexpr std::array<LocaleEntry, 24> kLocales{{
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"en_US", 0x0409},
    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"es_ES", 0x0C0A},
    {"es_MX", 0x080A}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"it_CH", 0x0810},
    {"nl_BE", 0x0813}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"sv_FI", 0x081D}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
}};

constexpr uint16_t kSublangDefault = 1;

}  // namespace

uint16_t LanguageIdFromLocaleName(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  locale = locale.substr(0, locale.find_first_of(".@"));
  // Tested after the cut, so "C.UTF-8" and a bare "@euro" end here too.
  if (locale.empty() || locale == "C" || locale == "POSIX") return kLangEnglishUnitedStates;
  std::string name(locale);
  const auto separator = name.find('_');
  std::string language = name.substr(0, separator);
  // Taking unsigned char matters: tolower is undefined for negative values other than EOF, which a
  // plain char may hold.
  std::ranges::transform(language, language.begin(), [](unsigned char c) { return std::tolower(c); });
  if (separator != std::string::npos) {
    std::string territory = name.substr(separator + 1);
    std::ranges::transform(territory, territory.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string key = language + "_" + territory;
    const auto exact = std::ranges::find(kLocales, std::string_view(key), &LocaleEntry::locale);
    // "DE_ch.UTF-8" has become "de_CH" by now and gives 0x0807. An unlisted territory falls
    // through to the language.
    if (exact != kLocales.end()) return exact->id;
  }
  const auto primary = std::ranges::find(kPrimaryLanguages, std::string_view(language), &PrimaryEntry::language);
  if (primary == kPrimaryLanguages.end()) return 0;
  // The sublanguage sits above the 10 bits of the primary language: "it" gives 1 << 10 | 0x10 =
  // 0x0410. Where this default is not the one wanted, kLocales needs an entry: "es" alone gives
  // 0x040A, but "es_ES" gives 0x0C0A.
  return static_cast<uint16_t>(kSublangDefault << 10 | primary->primary);
}

}  // namespace quorvel::platform

// The user's default language as a Windows language identifier (what
// GetUserDefaultLangID answers): the primary language in the low 10 bits,
// the sublanguage above them.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::platform {

inline constexpr uint16_t kLangEnglishUnitedStates = 0x0409;
inline constexpr uint16_t kPrimaryLanguageGerman = 0x07;

constexpr uint16_t PrimaryLanguage(uint16_t languageId) { return languageId & 0x3FF; }

// The identifier of a POSIX locale name such as "de_AT.UTF-8@euro": the exact
// language and territory when the table knows them, else the language's
// default sublanguage; "C", "POSIX" and an empty name give English (United
// States); an unknown language gives 0 (neutral).
uint16_t LanguageIdFromLocaleName(std::string_view locale);

// The user's default language now: LC_ALL, else LC_MESSAGES, else LANG, each
// only when not empty; a LANG= line in $XDG_CONFIG_HOME/locale.conf, when that
// file exists, overrides them, so a change there is seen while the program
// runs. Main thread only.
uint16_t UserDefaultLangID();

}  // namespace quorvel::platform

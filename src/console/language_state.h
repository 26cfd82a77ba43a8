// The process-wide language state: the user's choice of language and the
// user's default language last seen. Set up at start, before the window
// exists; read and changed on the main thread only.
#pragma once

#include <cstdint>

namespace quorvel {

// The choice, the index in the language list.
enum LanguageChoice : uint16_t { kLanguageAuto = 0, kLanguageGerman = 1, kLanguageEnglish = 2 };

uint16_t LanguageSetting();
void SetLanguageSetting(uint16_t setting);

// The identifier of the user's default language last seen (at start, or by
// the last UserLanguageChanged).
uint16_t LastUserLanguage();

// The start-up step: LanguageSetting Auto, LastUserLanguage the user's
// default language now.
void StartLanguageState();

// Reads the user's default language, keeps it as LastUserLanguage and
// answers whether it differs from the one seen before.
bool UserLanguageChanged();

// Whether the captions are German: Auto follows the primary language of
// LastUserLanguage, 1 is German, anything else English.
bool UseGerman();
bool UseGerman(uint16_t setting, uint16_t userLanguage);

}  // namespace quorvel

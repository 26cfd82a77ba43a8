/*
 * Keeps the language choice and the user language last seen in one function-local static, built on
 * first use and without a lock. StartLanguageState sets both; later UserLanguageChanged refreshes
 * the second, and UseGerman() decides from the stored pair without asking the platform again.
 */
#include "console/language_state.h"

#include "platform/user_language.h"

namespace quorvel {

namespace {

struct LanguageState {
  uint16_t setting = kLanguageAuto;
  uint16_t lastUserLanguage = 0;
};

LanguageState& State() {
  static LanguageState state;
  return state;
}

}  // namespace

uint16_t LanguageSetting() { return State().setting; }

void SetLanguageSetting(uint16_t setting) { State().setting = setting; }

uint16_t LastUserLanguage() { return State().lastUserLanguage; }

void StartLanguageState() {
  State().setting = kLanguageAuto;
  State().lastUserLanguage = platform::UserDefaultLangID();
}

bool UserLanguageChanged() {
  const uint16_t now = platform::UserDefaultLangID();
  const bool changed = now != State().lastUserLanguage;
  // Stored even when equal; a second call with no further change returns false.
  State().lastUserLanguage = now;
  return changed;
}

bool UseGerman(uint16_t setting, uint16_t userLanguage) {
  switch (setting) {
    case kLanguageAuto: return platform::PrimaryLanguage(userLanguage) == platform::kPrimaryLanguageGerman;
    case kLanguageGerman: return true;
    default: return false;
  }
}

bool UseGerman() { return UseGerman(State().setting, State().lastUserLanguage); }

}  // namespace quorvel

/*
 * Looks a language identifier up in a fixed table by linear search and copies the matching name
 * out. The table is constant and nothing else is kept, so calls need no order; an identifier it
 * lacks falls through to one neutral answer.
 */
#include "platform/language_name.h"

#include <array>
#include <string_view>

namespace quorvel::platform {

namespace {

// name views a string literal, which lives as long as the program.
struct LanguageName {
  uint16_t id;
  std::string_view name;
};

// The usual identifiers; the names are those Windows reports in English.
constexpr std::array<LanguageName, 40> kLanguageNames{{
    {0x0401, "Arabic (Saudi Arabia)"},
    {0x0403, "Catalan (Catalan)"},
    {0x0404, "Chinese (Traditional, Taiwan)"},
    {0x0405, "Czech (Czech Republic)"},
    {0x0406, "Danish (Denmark)"},
    {0x0407, "German (Germany)"},
    {0x0408, "Greek (Greece)"},
    {0x0409, "English (United States)"},
    {0x040A, "Spanish (Spain, Traditional Sort)"},
    {0x040B, "Finnish (Finland)"},
    {0x040C, "French (France)"},
    {0x040D, "Hebrew (Israel)"},
    {0x040E, "Hungarian (Hungary)"},
    {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese (Japan)"},
    {0x0412, "Korean (Korea)"},
    {0x0413, "Dutch (Netherlands)"},
    {0x0414, "Norwegian, Bokm\u00e5l (Norway)"},
    {0x0415, "Polish (Poland)"},
    {0x0416, "Portuguese (Brazil)"},
    {0x0418, "Romanian (Romania)"},
    {0x0419, "Russian (Russia)"},
    {0x041A, "Croatian (Croatia)"},
    {0x041B, "Slovak (Slovakia)"},
    {0x041D, "Swedish (Sweden)"},
    {0x041F, "Turkish (Turkey)"},
    {0x0422, "Ukrainian (Ukraine)"},
    {0x0424, "Slovenian (Slovenia)"},
    {0x0804, "Chinese (Simplified, China)"},
    {0x0807, "German (Switzerland)"},
    {0x0809, "English (United Kingdom)"},
    {0x080A, "Spanish (Mexico)"},
    {0x0813, "Dutch (Belgium)"},
    {0x0816, "Portuguese (Portugal)"},
    {0x0C07, "German (Austria)"},
    {0x0C09, "English (Australia)"},
    {0x0C0A, "Spanish (Spain, International Sort)"},
    {0x0C0C, "French (Canada)"},
    {0x1009, "English (Canada)"},
    {0x100C, "French (Switzerland)"},
}};

}  // namespace

std::string VerLanguageName(uint32_t language) {
  // 0x04B00409 is cut to 0x0409, "English (United States)"; the high half plays no part.
  const auto id = static_cast<uint16_t>(language & 0xFFFF);
  // The whole identifier must match: 0x1407 shares its low byte with the German rows yet finds
  // nothing. The array's size must equal its number of rows, since a spare slot would hold id 0
  // and answer 0 with an empty name.
  for (const auto& entry : kLanguageNames) {
    if (entry.id == id) return std::string(entry.name);
  }
  return "Language Neutral";
}

}  // namespace quorvel::platform

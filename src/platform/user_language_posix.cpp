/*
 * Finds the user's locale name and has LanguageIdFromLocaleName turn it into an identifier. The
 * configuration file is tried first, and the environment only when the file yields nothing.
 * Nothing is cached, so each call reads the file again.
 */
#include "platform/user_language.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/config_folder.h"

namespace quorvel::platform {

namespace {

// Trailing blanks and a carriage return go first, so that a closing quote is the last character
// when the pair is checked.
std::string_view Unquoted(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
    value.remove_suffix(1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The last LANG= of the user's locale.conf, as systemd reads it.
std::optional<std::string> LocaleConfLanguage() {
  const auto folder = UserConfigFolder();
  if (folder.empty()) return std::nullopt;
  const FileContents conf = ReadSmallFile(folder / "locale.conf");
  if (conf.status != FileReadStatus::Ok) return std::nullopt;
  std::optional<std::string> found;
  std::string_view text = conf.bytes;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the rest becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("LANG=")) continue;
    const auto value = Unquoted(line.substr(5));
    // A later line replaces an earlier one, but an empty value leaves the earlier one standing.
    if (!value.empty()) found = std::string(value);
  }
  return found;
}

std::string EnvironmentLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

}  // namespace

uint16_t UserDefaultLangID() {
  if (const auto conf = LocaleConfLanguage()) return LanguageIdFromLocaleName(*conf);
  return LanguageIdFromLocaleName(EnvironmentLocale());
}

}  // namespace quorvel::platform

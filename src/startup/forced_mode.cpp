/*
 * Reads the back-end mode and the quit switch out of the argument list, without keeping state
 * between calls. FirstForcedValue finds the deciding parameter and parses its number once for both
 * ForcedMode and ForcedModeIsNotANumber, so the two cannot disagree about which parameter counts.
 * The first tells no parameter and an unreadable one apart by nothing, as both give 0; the second
 * makes that distinction.
 */
#include "startup/forced_mode.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

namespace {

constexpr std::string_view kForceTag = "FORCE=";
// Characters before the mode text: a parameter that begins with the tag has
// exactly these in front of its value.
constexpr std::size_t kModeTextStart = 6;

// An optionally signed decimal number filling the whole text, in 32-bit range.
std::optional<std::int32_t> ParseSignedDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // from_chars takes a minus sign itself, so "--5" arrives here as -5; the test for a negative
  // magnitude rejects such a second sign.
  if (error != std::errc() || end != text.data() + text.size() || magnitude < 0) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  // The range is checked after the sign is applied, in 64 bits, so -2147483648 passes and
  // 2147483648 does not.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Folds only A to Z, and only in the first argument: the second must already be in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

struct ForcedValue {
  bool present = false;                // a parameter contains the tag
  std::optional<std::int32_t> number;  // what the first such parameter holds
};

ForcedValue FirstForcedValue(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (!IsForcedModeParameter(arg)) continue;
    // The tag is six characters long, so substr cannot throw here. The start is fixed even when
    // the tag is further in: "xFORCE=3" leaves "=3", which is no number.
    return {true, ParseSignedDecimal(std::string_view(arg).substr(kModeTextStart))};
  }
  return {};
}

}  // namespace

bool IsForcedModeParameter(std::string_view arg) { return arg.find(kForceTag) != std::string_view::npos; }

std::uint16_t ForcedMode(const std::vector<std::string>& args) {
  const auto number = FirstForcedValue(args).number;
  // Keeps the low 16 bits: -1 becomes 65535, which selects no back-end, and 65537 becomes 1.
  return number ? static_cast<std::uint16_t>(static_cast<std::uint32_t>(*number) & 0xFFFFu) : 0;
}

bool ForcedModeIsNotANumber(const std::vector<std::string>& args) {
  const ForcedValue value = FirstForcedValue(args);
  return value.present && !value.number;
}

bool HasQuitSwitch(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.size() == 5 && (arg[0] == '-' || arg[0] == '/') &&
        EqualsIgnoringCase(std::string_view(arg).substr(1), "quit")) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvel

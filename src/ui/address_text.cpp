/*
 * Classifies address texts by their form and turns them into byte strings that sort by value.
 * AddressOrderKey runs the checks before converting, because IPv4Bytes relies on a text that
 * passed IsIPv4Text. Its result starts with a byte for the kind, 4, 6 or 7, so the kinds stay
 * apart whatever bytes follow.
 */
#include "ui/address_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quorvel {

namespace {

constexpr std::size_t kMaxDigitsPerOctet = 3;
constexpr int kOctetDots = 3;
constexpr std::size_t kHextetDigits = 4;

// Expects a hex digit and does not check for one: 'F' gives 'f' - 'a' + 10 = 15.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

}  // namespace

bool IsIPv4Text(std::string_view text) {
  int dots = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == '.') {
      // An empty group, as in "10..0.7", ends here; one after the last dot is caught by digits > 0
      // in the return.
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c)) == 0 || ++digits > kMaxDigitsPerOctet) {
      return false;
    }
  }
  return dots == kOctetDots && digits > 0;
}

bool IsIPv6Text(std::string_view text) {
  return text.find(':') != std::string_view::npos && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
         });
}

bool IsLinkLocalIPv6(std::string_view text) {
  if (!IsIPv6Text(text)) return false;
  const std::string_view first = text.substr(0, text.find(':'));
  // The range fe80 to febf always takes four digits. The mask then keeps the top ten bits: 0xFEBF
  // gives 0xFE80 and matches, 0xFEC0 stays 0xFEC0 and does not.
  if (first.size() != kHextetDigits) return false;
  int value = 0;
  for (const char c : first) value = value * 16 + HexValue(c);
  return (value & 0xFFC0) == 0xFE80;
}

namespace {

constexpr char kIPv4First = 4;
constexpr char kIPv6Next = 6;
constexpr char kOtherLast = 7;
constexpr std::size_t kHextets = 8;

std::string IPv4Bytes(std::string_view text) {
  std::string bytes;
  int value = 0;
  for (const char c : text) {
    if (c == '.') {
      bytes += static_cast<char>(value);
      value = 0;
    } else {
      value = value * 10 + (c - '0');
    }
  }
  bytes += static_cast<char>(value);
  return bytes;
}

// The hextets of a colon-separated run ("fe80", "0", "7"); false on a group
// that is not 1 to 4 hex digits.
bool Hextets(std::string_view text, std::vector<int>& out) {
  // An empty side is valid: "::7" has nothing before the gap.
  if (text.empty()) return true;
  std::size_t from = 0;
  while (true) {
    const std::size_t colon = text.find(':', from);
    const std::string_view group = text.substr(from, colon == std::string_view::npos ? text.npos : colon - from);
    if (group.empty() || group.size() > kHextetDigits ||
        !std::all_of(group.begin(), group.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return false;
    }
    int value = 0;
    for (const char c : group) value = value * 16 + HexValue(c);
    out.push_back(value);
    if (colon == std::string_view::npos) return true;
    from = colon + 1;
  }
}

}  // namespace

std::string AddressOrderKey(std::string_view text) {
  if (IsIPv4Text(text)) return kIPv4First + IPv4Bytes(text);
  if (IsIPv6Text(text) && text.find('.') == std::string_view::npos) {
    const std::size_t gap = text.find("::");
    std::vector<int> head, tail;
    const bool parsed = gap == std::string_view::npos
                            ? Hextets(text, head)
                            : Hextets(text.substr(0, gap), head) && Hextets(text.substr(gap + 2), tail);
    // Without "::" all eight groups must be written out. The upper bound also keeps the
    // subtraction below from wrapping.
    if (parsed && head.size() + tail.size() <= kHextets && (gap != std::string_view::npos || head.size() == kHextets)) {
      // For "fe80::7" the head {fe80} grows to 7 entries with zeros, and the tail {7} becomes the
      // eighth.
      head.resize(kHextets - tail.size(), 0);
      head.insert(head.end(), tail.begin(), tail.end());
      std::string key(1, kIPv6Next);
      for (const int hextet : head) {
        // High byte first, so that comparing bytes compares the numbers.
        key += static_cast<char>(hextet >> 8);
        key += static_cast<char>(hextet & 0xFF);
      }
      return key;
    }
  }
  return kOtherLast + std::string(text);
}

}  // namespace quorvel

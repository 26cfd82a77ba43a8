#include "ui/address_text.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

namespace {

constexpr std::size_t kMaxDigitsPerOctet = 3;
constexpr int kOctetDots = 3;
constexpr std::size_t kHextetDigits = 4;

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
  if (first.size() != kHextetDigits) return false;
  int value = 0;
  for (const char c : first) value = value * 16 + HexValue(c);
  return (value & 0xFFC0) == 0xFE80;
}

}  // namespace quorvel

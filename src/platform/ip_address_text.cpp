/*
 * Parses by splitting: a colon sends the text down the IPv6 path, anything else must be dotted
 * IPv4. Groups reads one side of a "::" and hands a dotted tail to ParseIpv4; ParseIpv6 joins the
 * two sides around zeros. Formatting goes the other way, from bytes to eight groups to text.
 * Malformed text gives nullopt, never a partial address.
 */
#include "platform/ip_address_text.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quorvel::platform {

namespace {

constexpr std::size_t kIpv6Groups = 8;

std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text) {
  std::array<std::uint8_t, 4> out{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (part < out.size()) {
    std::size_t digits = 0;
    unsigned value = 0;
    // Three digits at most, so value stays below 1000; in "1234" the fourth digit is left over and
    // fails the check for a dot or the end.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    // No leading zeros: "010" means octal to some readers and decimal to others.
    if (digits == 0 || value > 255 || (digits > 1 && text[i - digits] == '0')) return std::nullopt;
    out[part++] = static_cast<std::uint8_t>(value);
    if (part == out.size()) break;
    if (i >= text.size() || text[i] != '.') return std::nullopt;
    ++i;
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The groups of one side of "::" (an IPv4 tail counts as two groups).
std::optional<std::vector<std::uint16_t>> Groups(std::string_view text, bool tail_may_be_ipv4) {
  std::vector<std::uint16_t> out;
  // No groups is a valid side: "::1" has an empty head, and "::" has both sides empty.
  if (text.empty()) return out;
  std::size_t start = 0;
  // start may equal the size, so a text ending in a single colon yields one more, empty group and
  // is refused.
  while (start <= text.size()) {
    const std::size_t colon = text.find(':', start);
    const std::string_view group = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos && tail_may_be_ipv4 && group.find('.') != std::string_view::npos) {
      const auto v4 = ParseIpv4(group);
      if (!v4) return std::nullopt;
      out.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      out.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      return out;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : group) {
      const int v = HexValue(c);
      if (v < 0) return std::nullopt;
      value = value << 4 | static_cast<unsigned>(v);
    }
    out.push_back(static_cast<std::uint16_t>(value));
    if (out.size() > kIpv6Groups) return std::nullopt;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

std::optional<std::array<std::uint8_t, 16>> ParseIpv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  std::vector<std::uint16_t> groups;
  if (gap == std::string_view::npos) {
    auto all = Groups(text, true);
    if (!all || all->size() != kIpv6Groups) return std::nullopt;
    groups = std::move(*all);
  } else {
    // Searching from gap + 1 also refuses ":::", where the second match overlaps the first.
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    auto head = Groups(text.substr(0, gap), false);
    auto tail = Groups(text.substr(gap + 2), true);
    // "::" must stand for at least one zero group, so the two sides together may hold seven at
    // most.
    if (!head || !tail || head->size() + tail->size() >= kIpv6Groups) return std::nullopt;
    groups = std::move(*head);
    // For "fe80::1" the one head group is padded with zeros to seven, then the one tail group
    // makes eight.
    groups.resize(kIpv6Groups - tail->size(), 0);
    groups.insert(groups.end(), tail->begin(), tail->end());
  }
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < kIpv6Groups; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
  }
  return out;
}

}  // namespace

std::optional<IpAddress> ParseIpAddress(std::string_view text, std::string* zone) {
  IpAddress address;
  if (text.find(':') == std::string_view::npos) {
    const auto v4 = ParseIpv4(text);
    if (!v4) return std::nullopt;
    address.family = IpFamily::kIPv4;
    std::copy(v4->begin(), v4->end(), address.bytes.begin());
    return address;
  }
  const std::size_t percent = text.find('%');
  if (percent != std::string_view::npos) {
    if (percent + 1 == text.size()) return std::nullopt;
    // Written before the address is parsed, so *zone may be set though the result is nullopt;
    // without a "%" it keeps its old value.
    if (zone != nullptr) *zone = std::string(text.substr(percent + 1));
    text = text.substr(0, percent);
  }
  const auto v6 = ParseIpv6(text);
  if (!v6) return std::nullopt;
  address.family = IpFamily::kIPv6;
  address.bytes = *v6;
  return address;
}

std::string IpAddressText(const IpAddress& address) {
  const auto& b = address.bytes;
  if (address.family == IpFamily::kIPv4) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
  }
  std::array<unsigned, kIpv6Groups> g{};
  for (std::size_t i = 0; i < kIpv6Groups; ++i) g[i] = static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);
  // RFC 5952 section 4.2: the longest run of two or more zero groups, the first of equals.
  std::size_t best = kIpv6Groups, best_length = 1;
  // In 2001:db8:0:0:1:0:0:1 both runs have length two; the strict comparison keeps the first,
  // giving 2001:db8::1:0:0:1. With no such run best stays at 8, which no index reaches.
  for (std::size_t i = 0; i < kIpv6Groups;) {
    std::size_t j = i;
    while (j < kIpv6Groups && g[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < kIpv6Groups; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own ++i steps over the last group of the run.
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::string group;
    // Hex digits come lowest first and are put in front; the empty test lets a zero group print as
    // "0".
    for (unsigned v = g[i]; v != 0 || group.empty(); v >>= 4) group.insert(group.begin(), kDigits[v & 15]);
    out += group;
  }
  return out;
}

}  // namespace quorvel::platform

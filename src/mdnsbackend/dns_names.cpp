/*
 * Cuts and joins text-form names by scanning for dots that are not escaped by a backslash. The two
 * scanners return positions at which the label functions slice, and the slices keep their escapes,
 * so a label must pass through UnescapeLabel to become raw text. A final dot is optional on input:
 * it is set aside before the last label is sought.
 */
#include "mdnsbackend/dns_names.h"

namespace quorvel {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Position of the first or last dot of s that no backslash escapes.
std::size_t FirstDot(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;  // the escaped byte is part of the label
    } else if (s[i] == '.') {
      return i;
    }
  }
  return kNone;
}

std::size_t LastDot(std::string_view s) {
  std::size_t last = kNone;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '.') {
      last = i;
    }
  }
  return last;
}

}  // namespace

// Without the empty test, size() - 1 would wrap to npos, which equals LastDot's "none found", and
// an empty name would count as ending in a dot.
bool EndsWithDot(std::string_view s) { return !s.empty() && LastDot(s) == s.size() - 1; }

std::string WithDot(std::string_view s) {
  std::string r(s);
  if (!EndsWithDot(s)) r += '.';
  return r;
}

std::string WithoutDot(std::string_view s) {
  return std::string(EndsWithDot(s) ? s.substr(0, s.size() - 1) : s);
}

std::string FirstLabel(std::string_view s) {
  const std::size_t dot = FirstDot(s);
  return std::string(dot == kNone ? s : s.substr(0, dot));
}

std::string MiddleLabels(std::string_view s) {
  const std::size_t dot = FirstDot(s);
  if (dot == kNone) return {};
  const std::string_view r = s.substr(dot + 1);
  // For "My Printer._ipp._tcp.local." r is "_ipp._tcp.local."; without its final dot the last one
  // is at 9, which leaves "_ipp._tcp".
  const std::size_t last = LastDot(WithoutDot(r));
  return last == kNone ? std::string() : std::string(r.substr(0, last));
}

std::string LastLabel(std::string_view s) {
  const std::size_t last = LastDot(WithoutDot(s));
  return std::string(last == kNone ? s : s.substr(last + 1));
}

std::string ServiceTypeQueryFor(std::string_view name) {
  const std::size_t first = FirstDot(name);
  if (first == kNone || first < 2 || name[0] != '_') return {};
  const std::string_view rest = name.substr(first + 1);
  const std::size_t second = FirstDot(rest);
  // A domain must follow the protocol: "_ipp._tcp." has nothing after its second label and gives
  // an empty result.
  if (second == kNone || second + 1 >= WithoutDot(rest).size()) return {};
  const std::string protocol(rest.substr(0, second));
  if (protocol != "_tcp" && protocol != "_udp" && protocol != "_TCP" && protocol != "_UDP") return {};
  return "_services._dns-sd._udp." + WithDot(rest.substr(second + 1));
}

std::string EscapeLabel(std::string_view label) {
  std::string r;
  r.reserve(label.size());
  for (const char c : label) {
    if (c == '.' || c == '\\') r += '\\';
    r += c;
  }
  return r;
}

std::string UnescapeLabel(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end escapes nothing and is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    r += text[i];
  }
  return r;
}

}  // namespace quorvel

// Domain names between their wire form (RFC 1035 section 3.1, compression
// section 4.1.4) and the codec's text form, in which a dot or a backslash
// inside a label is escaped as "\." and "\\"; joining and splitting names in
// that text form; and the presentation form the browser shows. The one home
// of label escaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dnswire/dns_types.h"

namespace quorvel::dns_name {

// An uncompressed wire name: at most 254 text bytes plus the first length
// byte and the closing zero.
constexpr std::size_t kMaxWire = 256;
constexpr std::size_t kMaxLabel = dns::kMaxLabel;
constexpr std::size_t kMaxNameWire = dns::kMaxNameWire;
using dns::kMaxNameText;
constexpr std::uint8_t kPointerBits = 0xC0;

// Turns a text (final dot optional) into its uncompressed wire form. Returns
// the bytes written, or 0 when the text cannot be a name: null, 255 or more
// bytes before the final dot, an empty label, or a label over 63 bytes.
std::size_t text_to_wire(const char* text, std::uint8_t (&wire)[kMaxWire]);

// Writes a label (1 to 63 bytes) in text form, escapes included, into at
// most room characters. Returns the characters written, or 0 when they do
// not fit or the label holds a zero byte, which would cut the text short
// (RFC 6763 section 4.1.1 bars control characters from names anyway).
std::size_t write_label_text(char* out, std::size_t room, const std::uint8_t* label, std::size_t length);

// Walks the possibly compressed name at base[start], within base[0..end),
// calling visit(label, length) for each label in order; visit returns false
// to stop the walk as failed. Returns false for a malformed name; otherwise
// *after is the position just past the name's own bytes (its zero byte or its
// first pointer). Every pointer must point before the labels read since the
// last jump, which ends every chain (no loops, no pointer to itself); the
// name's text may take at most kMaxNameText bytes before its last dot.
template <class Visit>
bool walk(const std::uint8_t* base, std::size_t end, std::size_t start, std::size_t* after, Visit&& visit) {
  std::size_t pos = start;
  std::size_t floor = start;  // every jump must land below this
  std::size_t text = 0;       // wire bytes of the text so far, dots included
  bool jumped = false;
  // Bounded: each pass either takes a label (text grows, at most 255) or
  // jumps strictly below the previous jump target.
  for (;;) {
    if (pos >= end) return false;
    const std::uint8_t b = base[pos];
    if (b & kPointerBits) {
      if (end - pos < 2) return false;
      const std::size_t target = (std::size_t{static_cast<std::uint8_t>(b ^ kPointerBits)} << 8) | base[pos + 1];
      if (!jumped) *after = pos + 2;
      jumped = true;
      if (target >= floor) return false;
      pos = floor = target;
      continue;
    }
    if (b == 0) {
      if (!jumped) *after = pos + 1;
      return true;
    }
    if (end - pos - 1 < b) return false;
    if (text + b > static_cast<std::size_t>(kMaxNameText)) return false;
    if (!visit(base + pos + 1, std::size_t{b})) return false;
    text += b + 1u;
    pos += b + 1u;
  }
}

// ---- case: RFC 6762 section 16, names compare without regard to ASCII case;
// bytes beyond ASCII compare as they are ----

constexpr char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool SameName(std::string_view a, std::string_view b);
// Null equals nothing, not even null.
bool SameName(const char* a, const char* b);
// The name with ASCII letters in lower case: equal for names that are the same.
std::string FoldedName(std::string_view name);

// ---- names in text form: every split is at a dot no backslash escapes, so an
// instance name such as "Mr. Smith's Printer" stays one label ----

bool EndsWithDot(std::string_view s);
std::string WithDot(std::string_view s);
std::string WithoutDot(std::string_view s);

// For "My Printer._ipp._tcp.local.": "My Printer", "_ipp._tcp", "local.".
std::string FirstLabel(std::string_view s);
std::string MiddleLabels(std::string_view s);
std::string LastLabel(std::string_view s);
// The name without its first label: "_ipp._tcp.local." for
// "My Printer._ipp._tcp.local."; empty for a name of one label.
std::string_view ParentName(std::string_view s);

// The service-type query of a service type's domain: for "_ipp._tcp.local."
// "_services._dns-sd._udp.local."; empty when the name is not a service type
// (a first label starting "_", then "_tcp" or "_udp", then a domain).
std::string ServiceTypeQueryFor(std::string_view name);

// One label between its raw form and its text form.
std::string EscapeLabel(std::string_view label);
std::string UnescapeLabel(std::string_view text);

// ---- presentation form ----

// The escaped dotted text of a wire-form name ("." for the root); nothing when
// the name is malformed, longer than 255 bytes or runs past the data.
std::optional<std::string> NameToText(const std::uint8_t* name, std::size_t size);

// Appends the escaped text of one label ("." and "\" after a backslash, bytes
// up to 0x20 and 0x7F as a backslash and three decimal digits, as avahi-daemon
// and dig write them); false for a label over 63 bytes.
bool LabelToText(std::string_view label, std::string& out);

}  // namespace quorvel::dns_name

// Domain names between their wire form (RFC 1035 section 3.1, compression
// section 4.1.4) and the codec's text form, in which a dot or a backslash
// inside a label is escaped as "\." and "\\".
#pragma once

#include <cstddef>
#include <cstdint>

#include "dnswire/dns_message.h"

namespace quorvel::dns_name {

// An uncompressed wire name: at most 254 text bytes plus the first length
// byte and the closing zero.
constexpr std::size_t kMaxWire = 256;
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

}  // namespace quorvel::dns_name

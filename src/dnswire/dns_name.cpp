#include "dnswire/dns_name.h"

namespace quorvel::dns_name {

namespace {

constexpr std::size_t kMaxLabel = 63;  // RFC 1035 section 2.3.4

bool needs_escape(std::uint8_t c) { return c == '.' || c == '\\'; }

}  // namespace

// Closes the label whose length byte is at head; n is the next free byte.
bool close_label(std::uint8_t (&wire)[kMaxWire], std::size_t head, std::size_t n) {
  const std::size_t label = n - head - 1;
  if (label == 0 || label > kMaxLabel) return false;
  wire[head] = static_cast<std::uint8_t>(label);
  return true;
}

std::size_t text_to_wire(const char* text, std::uint8_t (&wire)[kMaxWire]) {
  if (!text) return 0;
  if (text[0] == '\0' || (text[0] == '.' && text[1] == '\0')) {
    wire[0] = 0;
    return 1;
  }
  // Every text byte but the escapes becomes one wire byte after the first
  // length byte, so n - 1 counts the text; it must stay under kMaxNameText.
  constexpr std::size_t kLast = kMaxNameText;
  std::size_t head = 0;
  std::size_t n = 1;
  // Bounded: every pass writes a wire byte, and n stops at kLast.
  for (const char* p = text;; ++p) {
    char c = *p;
    if (c == '\0' || (c == '.' && p[1] == '\0')) break;
    if (n >= kLast) return 0;
    if (c == '.') {
      if (!close_label(wire, head, n)) return 0;
      head = n++;
      continue;
    }
    if (c == '\\' && needs_escape(static_cast<std::uint8_t>(p[1]))) c = *++p;
    wire[n++] = static_cast<std::uint8_t>(c);
  }
  if (!close_label(wire, head, n)) return 0;
  wire[n++] = 0;
  return n;
}

std::size_t write_label_text(char* out, std::size_t room, const std::uint8_t* label, std::size_t length) {
  if (length > room) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = label[i];
    if (c == 0) return 0;
    if (needs_escape(c)) {
      if (room - n < length - i + 1) return 0;
      out[n++] = '\\';
    }
    out[n++] = static_cast<char>(c);
  }
  return n;
}

}  // namespace quorvel::dns_name

#include "dnswire/dns_name.h"

namespace quorvel::dns_name {

namespace {

constexpr std::size_t kMaxLabel = 63;  // RFC 1035 section 2.3.4

bool needs_escape(std::uint8_t c) { return c == '.' || c == '\\'; }

}  // namespace

std::size_t text_to_wire(const char* text, std::uint8_t (&wire)[kMaxWire]) {
  if (!text) return 0;
  if (text[0] == '\0' || (text[0] == '.' && text[1] == '\0')) {
    wire[0] = 0;
    return 1;
  }
  std::size_t head = 0;   // length byte of the open label
  std::size_t n = 1;      // next free byte of wire
  std::size_t label = 0;  // bytes in the open label
  std::size_t count = 0;  // text bytes so far, escapes read as one byte
  // Bounded: count grows on every pass but a backslash's, and stops at 255.
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '.') {
      if (label == 0) return 0;
      if (p[1] == '\0') break;
      wire[head] = static_cast<std::uint8_t>(label);
      head = n++;
      label = 0;
      if (++count >= static_cast<std::size_t>(kMaxNameText)) return 0;
      continue;
    }
    std::uint8_t byte = static_cast<std::uint8_t>(*p);
    if (byte == '\\' && needs_escape(static_cast<std::uint8_t>(p[1]))) byte = static_cast<std::uint8_t>(*++p);
    if (++label > kMaxLabel) return 0;
    if (++count >= static_cast<std::size_t>(kMaxNameText)) return 0;
    wire[n++] = byte;
  }
  wire[head] = static_cast<std::uint8_t>(label);
  wire[n++] = 0;
  return n;
}

std::size_t escaped_length(const std::uint8_t* label, std::size_t length) {
  std::size_t n = length;
  for (std::size_t i = 0; i < length; ++i) n += needs_escape(label[i]) ? 1 : 0;
  return n;
}

char* write_escaped(char* out, const std::uint8_t* label, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (needs_escape(label[i])) *out++ = '\\';
    *out++ = static_cast<char>(label[i]);
  }
  return out;
}

}  // namespace quorvel::dns_name

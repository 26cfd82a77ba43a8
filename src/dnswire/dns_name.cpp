/*
 * Converts domain names between length-prefixed wire bytes and dotted text in which a backslash
 * marks a dot or backslash belonging to a label, and compares, joins and splits names in that text
 * form. The wire form is built in place: a length byte is left open and filled in once its label
 * ends. Splitting goes through two scanners that step over the byte after a backslash, so no cut
 * lands on an escaped dot. Nothing is kept between calls; results are returned or written to the
 * caller's storage.
 */
#include "dnswire/dns_name.h"

#include <algorithm>
#include <string>

namespace quorvel::dns_name {

namespace {

bool needs_escape(std::uint8_t c) { return c == '.' || c == '\\'; }

}  // namespace

// Closes the label whose length byte is at head; n is the next free byte.
bool close_label(std::uint8_t (&wire)[kMaxWire], std::size_t head, std::size_t n) {
  // The length byte itself is not counted: after "ab", head is 0 and n is 3, so the label is 2
  // bytes. Two dots in a row, as in "a..b", give 0 and are refused.
  const std::size_t label = n - head - 1;
  if (label == 0 || label > kMaxLabel) return false;
  wire[head] = static_cast<std::uint8_t>(label);
  return true;
}

std::size_t text_to_wire(const char* text, std::uint8_t (&wire)[kMaxWire]) {
  if (!text) return 0;
  // The root has no labels, so it is answered here; the loop below would end with an empty label,
  // which close_label refuses.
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
    // A dot seen here is unescaped, because the escape step below consumes a backslash and its dot
    // together. A final dot ends the name without opening another label.
    if (c == '\0' || (c == '.' && p[1] == '\0')) break;
    // Both kinds of write below raise n by one, so it stops at 255 at most and the closing zero
    // still fits in the last of the 256 bytes.
    if (n >= kLast) return 0;
    if (c == '.') {
      if (!close_label(wire, head, n)) return 0;
      head = n++;
      continue;
    }
    // A backslash before any other byte is kept as a plain byte. At the end of the text p[1] is
    // the terminator, which needs no escape, so p never steps past it.
    if (c == '\\' && needs_escape(static_cast<std::uint8_t>(p[1]))) c = *++p;
    wire[n++] = static_cast<std::uint8_t>(c);
  }
  // No dot closes the last label inside the loop, so it is closed and checked here.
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
      // Room is needed for the backslash and all label bytes still to come, this one included.
      // With "a.b" and room 4, the dot finds 3 left and needs 3; with room 3 it finds 2 and fails.
      // This keeps enough room for the unchecked write below.
      if (room - n < length - i + 1) return 0;
      out[n++] = '\\';
    }
    out[n++] = static_cast<char>(c);
  }
  return n;
}

// ---- case ----

bool SameName(std::string_view a, std::string_view b) {
  // The sizes must be compared first: this form of std::equal reads as many characters from b as a
  // has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

bool SameName(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  // The shorter string's terminator differs from the other's character and ends the loop, so
  // neither pointer runs past its end.
  for (; FoldAscii(*a) == FoldAscii(*b); ++a, ++b)
    if (*a == '\0') return true;
  return false;
}

std::string FoldedName(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), FoldAscii);
  return out;
}

// ---- names in text form ----

namespace {

constexpr std::size_t kNoDot = std::string_view::npos;

// Position of the first or last dot of s that no backslash escapes.
std::size_t FirstDot(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;  // the escaped byte is part of the label
    } else if (s[i] == '.') {
      return i;
    }
  }
  return kNoDot;
}

std::size_t LastDot(std::string_view s) {
  std::size_t last = kNoDot;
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

// For an empty text, size() - 1 would wrap round to the value of kNoDot and match, hence the
// separate test. An escaped last dot, as in "a\.", does not count.
bool EndsWithDot(std::string_view s) { return !s.empty() && LastDot(s) == s.size() - 1; }

std::string WithDot(std::string_view s) {
  std::string r(s);
  if (!EndsWithDot(s)) r += '.';
  return r;
}

std::string WithoutDot(std::string_view s) { return std::string(EndsWithDot(s) ? s.substr(0, s.size() - 1) : s); }

std::string FirstLabel(std::string_view s) {
  const std::size_t dot = FirstDot(s);
  return std::string(dot == kNoDot ? s : s.substr(0, dot));
}

std::string MiddleLabels(std::string_view s) {
  const std::size_t dot = FirstDot(s);
  if (dot == kNoDot) return {};
  const std::string_view r = s.substr(dot + 1);
  // Only the tail is cut from the copy, so the position found in it also holds in r. For "My
  // Printer._ipp._tcp.local." r is "_ipp._tcp.local.", the dot is at 9 and "_ipp._tcp" remains.
  const std::size_t last = LastDot(WithoutDot(r));
  return last == kNoDot ? std::string() : std::string(r.substr(0, last));
}

std::string LastLabel(std::string_view s) {
  const std::size_t last = LastDot(WithoutDot(s));
  // The final dot is ignored in the search but kept in the result, giving "local." rather than
  // "local".
  return std::string(last == kNoDot ? s : s.substr(last + 1));
}

// The result is a view into s, so the caller must keep the characters behind s alive while using
// it.
std::string_view ParentName(std::string_view s) {
  const std::size_t dot = FirstDot(s);
  return dot == kNoDot ? std::string_view() : s.substr(dot + 1);
}

std::string ServiceTypeQueryFor(std::string_view name) {
  const std::size_t first = FirstDot(name);
  // A first label of a lone "_" is refused too; the length test also ensures name[0] exists.
  if (first == kNoDot || first < 2 || name[0] != '_') return {};
  const std::string_view rest = name.substr(first + 1);
  const std::size_t second = FirstDot(rest);
  // A domain must follow the protocol. For "_tcp." second is 4 and the text without its dot is 4
  // long, so 5 >= 4 refuses it; "_tcp.local." passes with 5 against 10.
  if (second == kNoDot || second + 1 >= WithoutDot(rest).size()) return {};
  const std::string_view protocol = rest.substr(0, second);
  if (!SameName(protocol, "_tcp") && !SameName(protocol, "_udp")) return {};
  return dns::kServicesMetaQueryFront + WithDot(rest.substr(second + 1));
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

// Reverses EscapeLabel but not the decimal escapes of LabelToText: "\032" becomes "032". A single
// backslash at the very end is kept.
std::string UnescapeLabel(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    r += text[i];
  }
  return r;
}

// ---- presentation form ----

bool LabelToText(std::string_view label, std::string& out) {
  // This is the one failure, tested before anything is appended, so out is unchanged when it
  // happens.
  if (label.size() > kMaxLabel) return false;
  for (const char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '.' || byte == '\\') {
      out += '\\';
      // Three digits are always written, so a following digit cannot be read as part of the
      // number: a space, 32, becomes "\032". Bytes above 0x7F go out unchanged, which leaves UTF-8
      // readable.
      out += c;
    } else if (byte <= 0x20 || byte == 0x7F) {
      out += '\\';
      out += static_cast<char>('0' + byte / 100);
      out += static_cast<char>('0' + byte / 10 % 10);
      out += static_cast<char>('0' + byte % 10);
    } else {
      out += c;
    }
  }
  return true;
}

std::optional<std::string> NameToText(const std::uint8_t* name, std::size_t size) {
  if (name == nullptr || size == 0) return std::nullopt;
  if (name[0] == 0) return std::string(".");
  std::string text;
  std::size_t pos = 0;
  // Each pass consumes at least one byte, so the loop ends with the data.
  while (pos < size) {
    const std::size_t length = name[pos];
    if (length == 0) return text;
    // pos + 1 + length is where the next length byte or the closing zero goes. At 254 the zero
    // makes a name of exactly 255 bytes; at 255 it would be one too long.
    if (pos + 1 + length >= kMaxNameWire) return std::nullopt;
    if (pos + 1 + length > size) return std::nullopt;
    const std::string_view label(reinterpret_cast<const char*>(name + pos + 1), length);
    // Compression pointers are not followed here: their length byte is 192 or more, so they fail
    // as too long a label if the limits above have not already refused them.
    if (!LabelToText(label, text)) return std::nullopt;
    text += '.';
    pos += 1 + length;
  }
  return std::nullopt;  // no terminating zero inside the data
}

}  // namespace quorvel::dns_name

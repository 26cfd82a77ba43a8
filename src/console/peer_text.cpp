#include "console/peer_text.h"

#include <algorithm>

#include "platform/utf8_text.h"

namespace quorvel {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// Length of the valid UTF-8 sequence at text[pos] and its code point; 0 when
// malformed. A malformed byte is the only case that advances by one byte and
// yields U+FFFD, which tells it from a real U+FFFD (three bytes).
std::size_t Utf8Sequence(std::string_view text, std::size_t pos, char32_t& code) {
  std::size_t next = pos;
  code = text::NextCodePoint(text, next);
  return code == text::kReplacementCharacter && next == pos + 1 ? 0 : next - pos;
}

bool MustEscape(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) ||  // C0, DEL, C1
         (code >= 0x2028 && code <= 0x202E) ||                             // separators, bidi embeddings
         (code >= 0x2066 && code <= 0x2069);                               // bidi isolates
}

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, pos, code);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, pos, code);
    if (length == 0) {
      AppendHex(out, static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    if (MustEscape(code)) {
      for (std::size_t i = 0; i < length; ++i) AppendHex(out, static_cast<unsigned char>(text[pos + i]));
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::vector<std::string> TxtStrings(std::string_view record) {
  std::vector<std::string> strings;
  if (record == std::string_view("\0", 1)) return strings;  // the empty TXT record
  std::size_t pos = 0;
  while (pos < record.size()) {  // every pass moves past a length byte
    const std::size_t begin = pos + 1;
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(record[pos]), record.size() - begin);
    strings.emplace_back(record.substr(begin, length));
    pos = begin + length;
  }
  return strings;
}

std::string TxtStringForDisplay(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return EscapeForTerminal(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (MustEscape(byte)) {
      AppendHex(out, byte);
    } else {
      text::AppendUtf8(out, byte);
    }
  }
  return out;
}

}  // namespace quorvel

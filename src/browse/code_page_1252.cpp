/*
 * Converts between single bytes and UTF-8 by way of code points. One table serves both directions,
 * indexed when decoding and searched when encoding, so a change to an entry reaches both.
 */
#include "browse/code_page_1252.h"

#include <array>

#include "platform/utf8_text.h"

namespace quorvel::text {

namespace {

// Bytes 0x80 to 0x9F; the undefined ones keep their own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t ByteToCodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

// Returns a negative value for a character outside the code page.
int CodePointToByte(char32_t code) {
  // 0x80 to 0x9F must not pass straight through, since the table decides there: U+20AC sits at
  // index 0 and gives 0x80, while U+0081 gives 0x81 because the table holds it unchanged.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

std::string DecodeCodePage1252(std::span<const std::byte> bytes) {
  std::string out;
  // A starting size only: byte 0x80 becomes U+20AC, three bytes in UTF-8, so the result can
  // outgrow it.
  out.reserve(bytes.size());
  for (const std::byte byte : bytes) AppendUtf8(out, ByteToCodePoint(std::to_integer<unsigned char>(byte)));
  return out;
}

std::string EncodeCodePage1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const int byte = CodePointToByte(NextCodePoint(utf8, pos));
    out += static_cast<char>(byte < 0 ? '?' : byte);
  }
  return out;
}

}  // namespace quorvel::text

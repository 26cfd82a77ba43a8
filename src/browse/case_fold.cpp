/*
 * Folds one code point at a time through a chain of range tests, keeping no state between calls.
 * FoldCase writes the folded code points back as UTF-8, while CompareIgnoreCase folds both texts
 * in step and stops at the first difference.
 */
#include "browse/case_fold.h"

#include "platform/utf8_text.h"

namespace quorvel::text {

namespace {

bool IsEven(char32_t code) { return code % 2 == 0; }

// Latin Extended-A pairs an upper-case letter with the lower-case one after it.
char32_t FoldLatinExtendedA(char32_t code) {
  if (code >= 0x100 && code <= 0x137 && IsEven(code)) return code + 1;
  // The parity flips here: 0x139 is upper case and becomes 0x13A, while 0x138 falls between the
  // ranges and stays as it is.
  if (code >= 0x139 && code <= 0x148 && !IsEven(code)) return code + 1;
  if (code >= 0x14A && code <= 0x177 && IsEven(code)) return code + 1;
  if (code >= 0x179 && code <= 0x17E && !IsEven(code)) return code + 1;
  if (code == 0x178) return 0xFF;
  return code;
}

}  // namespace

char32_t FoldCodePoint(char32_t code) {
  if (code >= 'A' && code <= 'Z') return code + 0x20;
  if (code < 0xC0) return code;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no case.
  if (code <= 0xDE) return code == 0xD7 ? code : code + 0x20;
  if (code < 0x180) return FoldLatinExtendedA(code);
  if (code >= 0x391 && code <= 0x3A9 && code != 0x3A2) return code + 0x20;
  if (code >= 0x400 && code <= 0x40F) return code + 0x50;
  if (code >= 0x410 && code <= 0x42F) return code + 0x20;
  return code;
}

std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) AppendUtf8(out, FoldCodePoint(NextCodePoint(utf8, pos)));
  return out;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  std::size_t posA = 0;
  std::size_t posB = 0;
  while (posA < a.size() && posB < b.size()) {
    const char32_t codeA = FoldCodePoint(NextCodePoint(a, posA));
    const char32_t codeB = FoldCodePoint(NextCodePoint(b, posB));
    if (codeA != codeB) return codeA < codeB ? -1 : 1;
  }
  // Everything up to here was equal, so the text that ran out sorts first: "ab" comes before
  // "ABC".
  if (posA < a.size()) return 1;
  if (posB < b.size()) return -1;
  return 0;
}

}  // namespace quorvel::text

/*
 * Shortens a message and hands it to the installed function, or to the debug output when none is
 * set. Text is cut as code points, so a cut falls between them, and is turned back into UTF-8 at
 * the end. Installed holds the one shared function, without a lock.
 */
#include "platform/message_box.h"

#include <algorithm>
#include <utility>

#include "platform/debug_output.h"
#include "platform/utf8_text.h"

namespace quorvel::platform {

namespace {

MessageBoxFunction& Installed() {
  static MessageBoxFunction show;
  return show;
}

constexpr char32_t kEllipsis = U'\u2026';

bool IsBlank(char32_t c) { return c == U' ' || c == U'\n' || c == U'\t' || c == U'\r'; }

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) text::AppendUtf8(out, c);
  return out;
}

}  // namespace

std::string ReadableMessageText(std::string_view utf8) {
  std::u32string text;
  for (std::size_t pos = 0; pos < utf8.size();) text.push_back(text::NextCodePoint(utf8, pos));
  std::u32string out;
  std::size_t start = 0;
  while (start < text.size() && out.size() < kMaxMessageTextLength) {
    std::size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::size_t length = end - start;
    if (length > kMaxMessageWordLength) {
      // Both ends of a path or name tell most: its folder and its file.
      const std::size_t head = (kMaxMessageWordLength - 1) / 2;
      // A word of 121 or more keeps 59 in front and 60 behind, 120 with the ellipsis.
      const std::size_t tail = kMaxMessageWordLength - 1 - head;
      out += text.substr(start, head);
      out += kEllipsis;
      out += text.substr(end - tail, tail);
    } else {
      out += text.substr(start, length);
    }
    // The blank itself is kept, so line breaks and spacing survive.
    if (end < text.size()) out += text[end];
    start = end + 1;
  }
  // The last word may overshoot the limit, or text may be left unread; both end as at most 599
  // characters and the ellipsis, 600 in all.
  if (out.size() > kMaxMessageTextLength || start < text.size()) {
    out.resize(std::min(out.size(), kMaxMessageTextLength - 1));
    out += kEllipsis;
  }
  return Utf8(out);
}

MessageBoxResult ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) {
  const std::string readable = ReadableMessageText(text);
  const MessageBoxFunction& show = Installed();
  if (show) return show(caption, readable, icon);
  OutputDebugString(caption + ": " + readable);
  return MessageBoxResult::Ok;
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction show) {
  return std::exchange(Installed(), std::move(show));
}

}  // namespace quorvel::platform

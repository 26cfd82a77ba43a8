// What a message box shows of a text that a file or a peer made long: whole
// up to a readable length, a long word cut in its middle, no character split.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8_text.h"

namespace quorvel::platform {
namespace {

std::size_t Characters(const std::string& utf8) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < utf8.size(); ++count) text::NextCodePoint(utf8, pos);
  return count;
}

TEST(ReadableMessageText, UsualTextsStayAsTheyAre) {
  // The last text is one word of exactly the permitted length, which must still be whole.
  for (const std::string& text :
       std::vector<std::string>{"", "Style 'Carbon' not found", "Zeile eins\nZeile zwei \u00e4\u00f6\u00fc",
                                std::string(kMaxMessageWordLength, 'w')}) {
    EXPECT_EQ(ReadableMessageText(text), text);
  }
}

TEST(ReadableMessageText, AMegabyteNameLosesItsMiddleAndTheBoxStaysSmall) {
  const std::string name = "head" + std::string(1'000'000, 'x') + "tail";
  const std::string shown = ReadableMessageText("Style '" + name + "' not found");
  EXPECT_TRUE(shown.starts_with("Style 'headxxx")) << shown;
  EXPECT_TRUE(shown.ends_with("xxxtail' not found")) << shown;
  EXPECT_NE(shown.find("x\u2026x"), std::string::npos);
  // The quotes belong to the long word. The rest is 6 characters for Style and its space and 10
  // for the words after the name, 16 in all.
  EXPECT_LE(Characters(shown), kMaxMessageWordLength + 16);
}

TEST(ReadableMessageText, ALongTextEndsInAnEllipsisAtTheLimit) {
  std::string text;
  while (text.size() < 5000) text += "word ";
  const std::string shown = ReadableMessageText(text);
  EXPECT_EQ(Characters(shown), kMaxMessageTextLength);
  EXPECT_TRUE(shown.ends_with("\u2026"));
  // The ellipsis takes three bytes in UTF-8; without them the result must be an unchanged
  // beginning of the text.
  EXPECT_TRUE(text.starts_with(shown.substr(0, shown.size() - 3)));
}

TEST(ReadableMessageText, CutsNeverSplitACharacter) {
  const std::string word = std::string(3000, 'a') + std::string(3000, 'b');
  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += "\u00e4";
  for (const std::string& text : std::vector<std::string>{wide, "x " + wide, std::string(4000, ' ') + wide}) {
    const std::string shown = ReadableMessageText(text);
    for (std::size_t pos = 0; pos < shown.size();) {
      // The decoder yields the replacement character for a broken sequence, so half of a two-byte
      // letter would show up here.
      ASSERT_NE(text::NextCodePoint(shown, pos), text::kReplacementCharacter) << "split at byte " << pos;
    }
  }
  // The ellipsis uses one character of the limit and half of the rest stays in front. With a limit
  // of 101, 50 letters a would remain and the match would start at index 49.
  EXPECT_EQ(ReadableMessageText(word).find("a\u2026b"), (kMaxMessageWordLength - 1) / 2 - 1);
}

TEST(ShowMessageBox, TheInstalledBoxGetsTheReadableText) {
  std::string seen;
  // The function installed before is returned and put back after the call, because this one refers
  // to a local string.
  const auto previous = SetMessageBoxFunction([&seen](const std::string&, const std::string& text, MessageBoxIcon) {
    seen = text;
    return MessageBoxResult::Ok;
  });
  ShowMessageBox("Quorvel", std::string(100'000, 'z'), MessageBoxIcon::Error);
  SetMessageBoxFunction(previous);
  // The text is a single word, so it is cut to exactly the word limit, ellipsis included.
  EXPECT_EQ(Characters(seen), kMaxMessageWordLength);
}

}  // namespace
}  // namespace quorvel::platform

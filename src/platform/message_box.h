// Every message box of the program goes through ShowMessageBox. The toolkit
// installs the real dialog; tests install a recorder so that nothing ever
// waits on a modal box.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::platform {

enum class MessageBoxIcon { Information, Warning, Error };
enum class MessageBoxResult { Ok = 1 };

using MessageBoxFunction =
    std::function<MessageBoxResult(const std::string& caption, const std::string& text, MessageBoxIcon icon)>;

// Texts longer than this many characters are cut: a box must fit a screen
// whatever a file or a peer put into its text.
inline constexpr std::size_t kMaxMessageTextLength = 600;
// A run without a blank (a path, a name) longer than this loses its middle.
inline constexpr std::size_t kMaxMessageWordLength = 120;

// The text as a box shows it: over-long words and texts cut, each cut marked
// with "…". UTF-8 in and out; characters are never split.
std::string ReadableMessageText(std::string_view text);

// Shows a box with a single OK button and waits until it is closed. The text
// goes through ReadableMessageText. Before any function is installed the box
// is written to stderr and answered OK.
MessageBoxResult ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon);

// Installs the function that shows boxes (an empty one restores the default)
// and returns the one it replaces. Main thread only.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction show);

}  // namespace quorvel::platform

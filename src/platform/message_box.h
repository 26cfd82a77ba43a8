// Every message box of the program goes through ShowMessageBox. The toolkit
// installs the real dialog; tests install a recorder so that nothing ever
// waits on a modal box.
#pragma once

#include <functional>
#include <string>

namespace quorvel::platform {

enum class MessageBoxIcon { Information, Warning, Error };
enum class MessageBoxResult { Ok = 1 };

using MessageBoxFunction =
    std::function<MessageBoxResult(const std::string& caption, const std::string& text, MessageBoxIcon icon)>;

// Shows a box with a single OK button and waits until it is closed. Before any
// function is installed the box is written to stderr and answered OK.
MessageBoxResult ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon);

// Installs the function that shows boxes (an empty one restores the default)
// and returns the one it replaces. Main thread only.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction show);

}  // namespace quorvel::platform

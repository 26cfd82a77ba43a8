// Records every message box instead of showing it.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace quorvel::testing {

// Puts a recording function in place of the platform's message box function and answers Ok to each
// call, so code under test runs on while the test reads what it would have shown. The destructor
// puts the earlier function back.
struct RecordedBox {
  std::string caption;
  std::string text;
  platform::MessageBoxIcon icon;
};

class MessageRecorder {
 public:
  MessageRecorder() {
    previous_ = platform::SetMessageBoxFunction(
        [this](const std::string& caption, const std::string& text, platform::MessageBoxIcon icon) {
          boxes.push_back({caption, text, icon});
          return platform::MessageBoxResult::Ok;
        });
  }
  // Recorders that overlap must end in reverse order of creation.
  ~MessageRecorder() { platform::SetMessageBoxFunction(std::move(previous_)); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes) texts.push_back(box.text);
    return texts;
  }

  std::vector<RecordedBox> boxes;

 private:
  platform::MessageBoxFunction previous_;
};

}  // namespace quorvel::testing

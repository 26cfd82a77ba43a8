#include "platform/message_box.h"

#include <utility>

#include "platform/debug_output.h"

namespace quorvel::platform {

namespace {

MessageBoxFunction& Installed() {
  static MessageBoxFunction show;
  return show;
}

}  // namespace

MessageBoxResult ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) {
  const MessageBoxFunction& show = Installed();
  if (show) return show(caption, text, icon);
  OutputDebugString(caption + ": " + text);
  return MessageBoxResult::Ok;
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction show) {
  return std::exchange(Installed(), std::move(show));
}

}  // namespace quorvel::platform

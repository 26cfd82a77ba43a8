/*
 * Finds the running window by its class, turns the message name into a registered identifier and
 * posts that without waiting for the window to handle it. Each step that fails ends with its own
 * problem text, and only a missing window sets nobody.
 */
#include <windows.h>

#include "platform/quit_channel.h"
#include "platform/wide_text_win.h"

#include <system_error>

namespace quorvel::platform {

QuitDelivery PostToRunningCopy(const std::string& windowClass, const std::string& messageName) {
  QuitDelivery result;
  // The null title matches any title, so the class alone decides.
  const HWND window = FindWindowW(Widen(windowClass).c_str(), nullptr);
  if (window == nullptr) {
    result.nobody = true;
    result.problem = "no window of the class " + windowClass + " runs";
    return result;
  }
  // The same name gives the same identifier in every process of the desktop.
  const UINT message = RegisterWindowMessageW(Widen(messageName.substr(0, kQuitChannelMaxName)).c_str());
  if (message == 0) {
    result.problem = "the message " + messageName + " cannot be registered";
    return result;
  }
  result.delivered = PostMessageW(window, message, 0, 0) != 0;
  if (!result.delivered) {
    result.problem = "the message was not posted: " + std::system_category().message(static_cast<int>(GetLastError()));
  }
  return result;
}

}  // namespace quorvel::platform

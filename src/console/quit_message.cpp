/*
 * Builds the quit message's name from the product name, keeps it, and registers that same string
 * to obtain the identifier.
 */
#include "console/quit_message.h"

#include "platform/window_message.h"

namespace quorvel {

std::uint32_t QuitMessage = 0;

namespace {

std::string& Name() {
  static std::string name;
  return name;
}

}  // namespace

const std::string& QuitMessageName() { return Name(); }

void RegisterQuitMessage(const std::string& productName) {
  Name() = productName + "Quit";
  QuitMessage = RegisterWindowMessage(Name());
}

}  // namespace quorvel

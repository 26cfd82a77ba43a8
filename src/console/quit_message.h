// The program-wide quit message: registered at start-up under the product
// name followed by "Quit", posted by a second start with the quit switch and
// recognised by the main window.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// The main window's class name, by which a second start finds the running copy.
inline constexpr const char* kMainWindowClassName = "TQuorvelForm";

// The registered identifier; 0 until RegisterQuitMessage ran.
extern std::uint32_t QuitMessage;

// The registered name, e.g. "QuorvelQuit"; empty until RegisterQuitMessage ran.
const std::string& QuitMessageName();

void RegisterQuitMessage(const std::string& productName);

}  // namespace quorvel

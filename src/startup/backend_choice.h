// The program body's back-end step: the mode from the command line, the
// switch, and the start-up warning when the platform library was asked for
// and cannot be bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

extern const char* const kStartupWarningCaption;

// The warning's text, naming the program by its product name.
std::string StartupWarningText(const std::string& productName);

// Selects the back-end ForcedMode(args) asks for and returns SelectBackEnd's
// result. When that is kNoBackEnd for a mode below kModeNoBackEnd the warning
// box is shown (through the message-box function) before returning.
std::uint16_t ChooseBackEnd(const std::vector<std::string>& args, const std::string& productName);

}  // namespace quorvel

// The command-line switches of the program body: the back-end mode (FORCE=)
// and the quit switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The back-end mode the command line asks for (program path excluded). The
// first parameter containing "FORCE=" (case-sensitive, anywhere) decides: its
// text from the seventh character on, read as an optionally signed decimal
// 32-bit integer, gives the mode as its low 16 bits; any other text gives 0.
// Later parameters are not looked at.
std::uint16_t ForcedMode(const std::vector<std::string>& args);

// Whether a parameter is a back-end mode parameter by the rule ForcedMode
// reads them: it holds "FORCE=" anywhere. The console's own parsers leave
// each such parameter to ForcedMode.
bool IsForcedModeParameter(std::string_view arg);

// True when the parameter that ForcedMode reads holds no such number, so that
// ForcedMode gives 0 in its place: the user is told so.
bool ForcedModeIsNotANumber(const std::vector<std::string>& args);

// True when a parameter is exactly "-quit" or "/quit", in any mix of case.
bool HasQuitSwitch(const std::vector<std::string>& args);

}  // namespace quorvel

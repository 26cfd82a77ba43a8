// What every program body does before it would open a window: the quit
// switch (before any other parameter), the note on a FORCE= without a number,
// then the console commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The exit code when the quit switch or a console command ran; nothing when
// the program goes on to the window. Runs after the units' start-up.
std::optional<int> RunProgramSwitches(const std::vector<std::string>& args);

}  // namespace quorvel

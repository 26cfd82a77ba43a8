// The console front-end's switches (--version, --describe, --list, --watch,
// --help, --register), read before any window is made.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Runs the console command the arguments ask for (program path excluded) and
// returns its exit code; returns nothing when no console switch is present, so
// the program goes on to the window.
std::optional<int> RunConsoleCommand(const std::vector<std::string>& args);

}  // namespace quorvel

// The console browser's command line: --list, --watch or --help, with --wait,
// --quiet, --json, --domain and --host; FORCE= parameters are left to
// ForcedMode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/browse_scope.h"

namespace quorvel {

struct ConsoleOptions {
  enum class Mode { kList, kWatch, kHelp };
  Mode mode = Mode::kList;
  double wait_seconds = 5.0;   // --list: longest wait for a snapshot
  double quiet_seconds = 1.0;  // --list: how long nothing may change
  bool json = false;
  // Where to browse: the --domain domains (or the link's own "local."), then
  // each --host; empty: the link's own alone.
  std::vector<BrowseScope> scopes;
  bool asks_host = false;  // --host needs the built-in stack
};

// Reads the console browser's command line; on a bad one returns nothing and
// sets `error` to a one-line message. FORCE= parameters are allowed.
std::optional<ConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace quorvel

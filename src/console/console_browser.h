// The console browser: the whole discovery path without the window. It reads
// the workers exactly as the window does (posted message, Changed, LockEntries,
// GetEntry, UnlockEntries) and prints a snapshot (--list) or every change
// (--watch). Everything a peer sent is printed through EscapeForTerminal. A
// platform library whose service does not answer gets one line on stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/browse_scope.h"
#include "console/instance_json.h"
#include "console/peer_text.h"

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

// True when the arguments hold a switch of the console browser.
bool HasConsoleBrowserSwitch(const std::vector<std::string>& args);

// Reads the console browser's command line; on a bad one returns nothing and
// sets `error` to a one-line message. FORCE= parameters are allowed.
std::optional<ConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error);

// Browses with the back-end already selected; returns the exit code (0, or
// kExitCannotListen when the built-in stack cannot listen).
int RunConsoleBrowser(const ConsoleOptions& options, std::FILE* out);

}  // namespace quorvel

// The console browser: the whole discovery path without the window. It reads
// the workers exactly as the window does (posted message, Changed, LockEntries,
// GetEntry, UnlockEntries) and prints a snapshot (--list) or every change
// (--watch). Everything a peer sent is printed through EscapeForTerminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct ConsoleOptions {
  enum class Mode { kList, kWatch, kHelp };
  Mode mode = Mode::kList;
  double wait_seconds = 5.0;   // --list: longest wait for a snapshot
  double quiet_seconds = 1.0;  // --list: how long nothing may change
  bool json = false;
};

// True when the arguments hold a switch of the console browser.
bool HasConsoleBrowserSwitch(const std::vector<std::string>& args);

// Reads the console browser's command line; on a bad one returns nothing and
// sets `error` to a one-line message. FORCE= parameters are allowed.
std::optional<ConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const kConsoleUsage;

// Browses with the back-end already selected; returns the exit code.
int RunConsoleBrowser(const ConsoleOptions& options, std::FILE* out);

// Valid UTF-8 stays; control characters (C0, DEL, C1), bidirectional
// controls and line separators, and every byte of malformed UTF-8 become \xNN.
std::string EscapeForTerminal(std::string_view text);

// A JSON string literal holding the text (already escaped for the terminal).
std::string JsonString(std::string_view text);

// The TXT strings of a resolved instance's text (each character one byte,
// ISO-8859-1, held as UTF-8), as raw bytes.
std::vector<std::string> TxtStrings(std::string_view text);

}  // namespace quorvel

// The console browser: the whole discovery path without the window. It reads
// the workers exactly as the window does (posted message, Changed, LockEntries,
// GetEntry, UnlockEntries) and waits for them until --list may print its
// snapshot, or writes every change (--watch) until interrupted. What it
// writes is browser_output's; a platform library whose service does not
// answer gets one line on stderr.
#pragma once

#include <cstdio>

#include "console/browser_options.h"

namespace quorvel {

// Browses with the back-end already selected; returns the exit code (0, or
// kExitCannotListen when the built-in stack cannot listen).
int RunConsoleBrowser(const ConsoleOptions& options, std::FILE* out);

}  // namespace quorvel

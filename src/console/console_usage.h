// The console's command line as --help and every refused command line show
// it, and the exit code of a command line the program does not understand.
#pragma once

namespace quorvel {

extern const char* const kConsoleUsage;

// Exit code of a command line the program does not understand.
constexpr int kUsageError = 2;

}  // namespace quorvel

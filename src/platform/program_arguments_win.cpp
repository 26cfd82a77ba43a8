/*
 * Splits the process's wide command line again and converts each parameter after the program path
 * with Narrow; main()'s argv serves only when that split fails.
 */
#include <windows.h>
#include <shellapi.h>

#include "platform/program_arguments.h"
#include "platform/wide_text_win.h"

namespace quorvel::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return argc > 0 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  // The array and its strings are one block, so this single call frees both, after the last
  // Narrow.
  LocalFree(wide);
  return args;
}

void UseUtf8ConsoleOutput() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace quorvel::platform

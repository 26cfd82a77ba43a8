// The console browser run for a test, its output kept.
#pragma once

#include <cstdio>
#include <string>

#include "console/console_browser.h"

namespace quorvel::testing {

struct ConsoleRun {
  int code = -1;
  std::string output;
};

inline ConsoleRun CaptureConsole(const ConsoleOptions& options) {
  ConsoleRun run;
  std::FILE* out = std::tmpfile();
  if (out == nullptr) return run;
  run.code = RunConsoleBrowser(options, out);
  std::rewind(out);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) run.output.append(buffer, n);
  std::fclose(out);
  return run;
}

}  // namespace quorvel::testing

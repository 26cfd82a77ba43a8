// The program body of a build without the window: the units' start-up, then
// the quit switch or a console command.
#include <cstdio>
#include <string>
#include <vector>

#include "console/console_usage.h"
#include "console/program_switches.h"
#include "console/startup_sequence.h"
#include "platform/file_limit.h"
#include "platform/program_arguments.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvel::platform::ProgramArguments(argc, argv);
  quorvel::platform::UseUtf8ConsoleOutput();
  // Every built-in operation holds a socket; a type with hundreds of
  // instances needs more descriptors than the usual soft limit.
  quorvel::platform::RaiseFileLimit();
  quorvel::StartupSequence units(quorvel::ProgramStartupSteps());

  if (const auto code = quorvel::RunProgramSwitches(args)) return *code;
  std::fprintf(stderr, "quorvel: this build has no window; it runs one of these switches\n%s", quorvel::kConsoleUsage);
  // Nothing this program does was asked for.
  return quorvel::kUsageError;
}

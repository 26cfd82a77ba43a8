#include "console/program_switches.h"

#include <cstdio>

#include "console/console_commands.h"
#include "console/quit_message.h"
#include "platform/quit_channel.h"
#include "startup/forced_mode.h"

namespace quorvel {

namespace {
// The exit code of -quit when a running copy may be there but was not told.
constexpr int kQuitNotDelivered = 1;
}  // namespace

std::optional<int> RunProgramSwitches(const std::vector<std::string>& args) {
  // The quit switch comes first: every other parameter, a console switch
  // too, is then ignored.
  if (HasQuitSwitch(args)) {
    // Posted, not waited for; a script learns from the exit code whether a
    // running copy was told.
    const auto delivery = platform::PostToRunningCopy(kMainWindowClassName, QuitMessageName());
    // With no copy running there is nothing to close: that is no failure.
    if (delivery || delivery.nobody) return 0;
    std::fprintf(stderr, "quorvel: -quit: %s\n", delivery.problem.c_str());
    return kQuitNotDelivered;
  }
  if (ForcedModeIsNotANumber(args)) {
    std::fputs("quorvel: the first FORCE= parameter holds no number (such as FORCE=4); back-end mode 0 is used\n",
               stderr);
  }
  return RunConsoleCommand(args);
}

}  // namespace quorvel

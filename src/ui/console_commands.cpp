/*
 * Runs a command that prints its answer and is done, if the arguments name one. RunConsoleCommand
 * looks each argument up in a table of names and functions and returns the function's exit code,
 * or nothing when none matches.
 */
#include "ui/console_commands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string_view>

#include "platform/executable_path.h"
#include "startup/version_info.h"

namespace quorvel {

namespace {

int PrintVersion(const std::vector<std::string>&) {
  try {
    std::printf("%s\n", VersionBanner(platform::ExecutablePath()).c_str());
    return 0;
  } catch (const std::exception& error) {
    // A failure to build the banner becomes one line on stderr and exit code 1.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

struct ConsoleCommand {
  std::string_view name;
  std::function<int(const std::vector<std::string>&)> run;
};

const std::vector<ConsoleCommand>& Commands() {
  static const std::vector<ConsoleCommand> commands = {
      {"--version", PrintVersion},
  };
  return commands;
}

}  // namespace

std::optional<int> RunConsoleCommand(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    for (const ConsoleCommand& command : Commands()) {
      // The first argument that matches decides, and the command gets the whole argument list.
      if (arg == command.name) return command.run(args);
    }
  }
  return std::nullopt;
}

}  // namespace quorvel

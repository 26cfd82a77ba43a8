#include "console/console_commands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string_view>

#include "browse/service_types.h"
#include "console/console_browser.h"
#include "console/console_register.h"
#include "platform/executable_path.h"
#include "startup/dns_sd.h"
#include "startup/forced_mode.h"
#include "startup/version_info.h"

namespace quorvel {

namespace {

int PrintVersion(const std::vector<std::string>&) {
  try {
    std::printf("%s\n", VersionBanner(platform::ExecutablePath()).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

// --describe <type>: the type's description and a line end, or no output at
// all for a type without one, so scripts can test for empty output.
int DescribeServiceType(const std::vector<std::string>& args) {
  std::size_t at = 0;
  while (at < args.size() && args[at] != "--describe") ++at;
  if (at + 1 >= args.size()) {
    std::fputs("--describe needs a service type, for example --describe _ipp._tcp.\n", stderr);
    return 2;
  }
  if (!ServiceDescriptions) LoadServiceDescriptions();
  const std::string description = ServiceTypeDescription(args[at + 1]);
  if (!description.empty()) std::printf("%s\n", description.c_str());
  return 0;
}

// --list, --watch, --help: the console browser.
int RunBrowserCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto options = ParseConsoleOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "quorvel: %s\n%s", error.c_str(), kConsoleUsage);
    return 2;
  }
  if (options->mode == ConsoleOptions::Mode::kHelp) return RunConsoleBrowser(*options, stdout);
  if (SelectBackEnd(ForcedMode(args)) == 0) {
    std::fputs("no DNS-SD back-end available\n", stderr);
    return 1;
  }
  const int code = RunConsoleBrowser(*options, stdout);
  ReleaseBackEnd();
  return code;
}

struct ConsoleCommand {
  std::string_view name;
  std::function<int(const std::vector<std::string>&)> run;
};

const std::vector<ConsoleCommand>& Commands() {
  static const std::vector<ConsoleCommand> commands = {
      {"--version", PrintVersion},
      {"--describe", DescribeServiceType},
      {"--list", RunBrowserCommand},
      {"--watch", RunBrowserCommand},
      {"--help", RunBrowserCommand},
      {"--register", RunRegisterCommand},
  };
  return commands;
}

}  // namespace

std::optional<int> RunConsoleCommand(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    for (const ConsoleCommand& command : Commands()) {
      if (arg == command.name) return command.run(args);
    }
  }
  return std::nullopt;
}

}  // namespace quorvel

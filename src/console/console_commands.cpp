#include "console/console_commands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string_view>

#include "browse/service_types.h"
#include "console/browser_options.h"
#include "console/console_browser.h"
#include "console/console_domains.h"
#include "console/console_register.h"
#include "console/console_usage.h"
#include "console/peer_text.h"
#include "platform/executable_path.h"
#include "startup/dns_sd.h"
#include "startup/forced_mode.h"
#include "startup/version_info.h"

namespace quorvel {

namespace {

// The toolkit's own options, which it also takes with two dashes; the window
// path hands them on.
constexpr std::string_view kToolkitOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "reverse",       "session", "display",       "geometry",
    "style",       "stylesheet",         "widgetcount",   "nograb",  "dograb",        "sync"};

bool IsToolkitOption(std::string_view arg) {
  arg.remove_prefix(2);
  arg = arg.substr(0, arg.find('='));
  for (const std::string_view option : kToolkitOptions) {
    if (arg == option) return true;
  }
  return false;
}

// Where the program keeps its files, after the switches, and its licence.
void PrintFilesHelp(std::FILE* out) {
  std::fputs(
      "files:\n"
      "  fullservices.txt\n"
      "               every service-type description the program knows, written at\n"
      "               each start beside the program, or, where that folder is not the\n"
      "               user's own or not writable (an installed program), to\n"
      "               $XDG_DATA_HOME/<maker>/ (default ~/.local/share/<maker>/);\n"
      "               a symbolic link or another user's file there is left alone\n"
      "  Quorvel.reg  the Setup page's choices, in $XDG_CONFIG_HOME/<maker>/\n"
      "               (default ~/.config/<maker>/)\n",
      out);
  const std::string maker = OwnMaker();
  if (!maker.empty()) std::fprintf(out, "  <maker>      %s\n", EscapeForTerminal(maker).c_str());
  std::fputs("licence: MIT (the file LICENSE of the source; the package's copyright file)\n", out);
}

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
  if (at + 1 >= args.size() || TrimControlAndBlank(args[at + 1]).empty()) {
    std::fputs("--describe needs a service type, for example --describe _ipp._tcp.\n", stderr);
    return kUsageError;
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
    return kUsageError;
  }
  if (options->mode == ConsoleOptions::Mode::kHelp) {
    const int code = RunConsoleBrowser(*options, stdout);
    PrintFilesHelp(stdout);
    return code;
  }
  // A host beyond a router is asked by the built-in stack: the system's
  // service asks only its own links.
  std::uint16_t mode = ForcedMode(args);
  if (options->asks_host) {
    if (mode == kModePlatformLibraryOnly) {
      std::fputs("quorvel: --host asks with the built-in stack, which FORCE=3 rules out\n", stderr);
      return kUsageError;
    }
    mode = kModeBuiltInOnly;
  }
  if (SelectBackEnd(mode) == kNoBackEnd) {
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
      {"--version", PrintVersion},      {"--describe", DescribeServiceType}, {"--list", RunBrowserCommand},
      {"--watch", RunBrowserCommand},   {"--help", RunBrowserCommand},       {"--register", RunRegisterCommand},
      {"--domains", RunDomainsCommand},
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
  // A mistyped switch must not open the window as if nothing had been asked.
  for (const std::string& arg : args) {
    if (arg.starts_with("--") && !IsToolkitOption(arg)) {
      std::fprintf(stderr, "quorvel: unknown switch: %s\n%s", EscapeForTerminal(arg).c_str(), kConsoleUsage);
      return kUsageError;
    }
  }
  return std::nullopt;
}

}  // namespace quorvel

#include "console/browser_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "console/peer_text.h"
#include "startup/forced_mode.h"

namespace quorvel {

namespace {

bool IsModeSwitch(std::string_view arg) { return arg == "--list" || arg == "--watch" || arg == "--help"; }

std::optional<double> ReadSeconds(const std::string& text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 || value > 1e6) {
    return std::nullopt;
  }
  return value;
}

// The scope that follows --domain or --host at args[i]; i moves past it.
std::optional<BrowseScope> ReadScope(const std::vector<std::string>& args, std::size_t& i, std::string& error) {
  const bool host = args[i] == "--host";
  if (i + 1 >= args.size()) {
    error = host ? "--host needs an IP address, such as --host 192.0.2.7"
                 : "--domain needs a domain, such as --domain example.com";
    return std::nullopt;
  }
  const std::string& value = args[++i];
  auto scope = host ? HostScope(value, error) : DomainScope(value);
  if (!scope && !host) error = "not a domain name: " + value;
  if (!scope) error = EscapeForTerminal(error);
  return scope;
}

// The domains named, or the link's own; then the hosts, each asked beside them.
std::vector<BrowseScope> Scopes(const std::vector<BrowseScope>& domains, const std::vector<BrowseScope>& hosts) {
  if (domains.empty() && hosts.empty()) return {};
  std::vector<BrowseScope> out;
  for (const BrowseScope& scope : domains.empty() ? std::vector<BrowseScope>{BrowseScope{}} : domains) {
    if (std::find(out.begin(), out.end(), scope) == out.end()) out.push_back(scope);
  }
  for (const BrowseScope& scope : hosts) {
    if (std::find(out.begin(), out.end(), scope) == out.end()) out.push_back(scope);
  }
  return out;
}

// What the switches seen so far have asked for, beyond the options themselves.
struct Seen {
  bool mode = false, wait = false, quiet = false;
  std::vector<BrowseScope> domains, hosts;
};

bool ReadMode(const std::string& arg, ConsoleOptions& options, Seen& seen, std::string& error) {
  if (seen.mode) {
    error = "only one of --list, --watch and --help may be given";
    return false;
  }
  seen.mode = true;
  options.mode = arg == "--list"    ? ConsoleOptions::Mode::kList
                 : arg == "--watch" ? ConsoleOptions::Mode::kWatch
                                    : ConsoleOptions::Mode::kHelp;
  return true;
}

// --wait or --quiet at args[i] and its seconds; i moves past them.
bool ReadWaitOrQuiet(const std::vector<std::string>& args, std::size_t& i, ConsoleOptions& options, Seen& seen,
                     std::string& error) {
  const std::string& arg = args[i];
  const std::optional<double> seconds = i + 1 < args.size() ? ReadSeconds(args[i + 1]) : std::nullopt;
  if (!seconds) {
    error = arg + " needs a number of seconds, such as 0.5";
    return false;
  }
  (arg == "--wait" ? options.wait_seconds : options.quiet_seconds) = *seconds;
  (arg == "--wait" ? seen.wait : seen.quiet) = true;
  ++i;
  return true;
}

// Reads the switch at args[i] (and its value, moving i past it); false with
// the reason in error when the command line is refused.
bool ReadSwitch(const std::vector<std::string>& args, std::size_t& i, ConsoleOptions& options, Seen& seen,
                std::string& error) {
  const std::string& arg = args[i];
  if (IsModeSwitch(arg)) return ReadMode(arg, options, seen, error);
  if (arg == "--wait" || arg == "--quiet") return ReadWaitOrQuiet(args, i, options, seen, error);
  if (arg == "--json") {
    options.json = true;
  } else if (arg == "--domain" || arg == "--host") {
    auto scope = ReadScope(args, i, error);
    if (!scope) return false;
    (arg == "--host" ? seen.hosts : seen.domains).push_back(std::move(*scope));
  } else if (!IsForcedModeParameter(arg)) {
    // A FORCE= parameter is the back-end mode, read by ForcedMode like the window's.
    error = "unknown parameter: " + EscapeForTerminal(arg);
    return false;
  }
  return true;
}

}  // namespace

std::optional<ConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error) {
  ConsoleOptions options;
  Seen seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!ReadSwitch(args, i, options, seen, error)) return std::nullopt;
  }
  if ((seen.wait || seen.quiet) && options.mode != ConsoleOptions::Mode::kList) {
    error = "--wait and --quiet go with --list only";
    return std::nullopt;
  }
  options.scopes = Scopes(seen.domains, seen.hosts);
  options.asks_host = !seen.hosts.empty();
  return options;
}

}  // namespace quorvel

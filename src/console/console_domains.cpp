/*
 * Asks the selected back-end for its browsing domains and prints them once. The switches are
 * parsed before a back-end is selected; then one enumeration is started and its socket pumped, so
 * that replies reach OnDomain, which edits the vector the command owns and passes as context. The
 * loop ends at the time limit, after a quiet second, on an interrupt or on a failed wait, and in
 * each case what was found so far is printed with exit code 0.
 */
#include "console/console_domains.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "console/console_usage.h"
#include "console/instance_json.h"
#include "console/peer_text.h"
#include "dnssd/dns_sd_interface.h"
#include "dnswire/unicast_message.h"
#include "mdnsbackend/unicast_notices.h"
#include "platform/interrupt_watcher.h"
#include "platform/poll.h"
#include "startup/dns_sd.h"
#include "startup/forced_mode.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultWaitSeconds = 3.0;
constexpr auto kQuiet = std::chrono::milliseconds(1000);
// The longest sleep of one pass, so the time limit and the quiet second are noticed about 100 ms
// late at worst.
constexpr int kPassMs = 100;

void QUORVEL_DNSSD_API OnDomain(DNSServiceRef, DNSServiceFlags flags, std::uint32_t, DNSServiceErrorType error,
                                const char* domain, void* context) {
  auto* found = static_cast<std::vector<FoundDomain>*>(context);
  if (error != kDNSServiceErr_NoError || domain == nullptr) return;
  const auto same = [&](const FoundDomain& d) { return unicast::SameName(d.domain, domain); };
  const auto it = std::find_if(found->begin(), found->end(), same);
  // Without the Add flag the reply withdraws a domain; one that is not in the list is ignored.
  if ((flags & kDNSServiceFlagsAdd) == 0) {
    if (it != found->end()) found->erase(it);
    return;
  }
  const bool default_domain = (flags & kDNSServiceFlagsDefault) != 0;
  if (it == found->end()) {
    found->push_back({domain, default_domain});
  } else {
    // A domain reported again keeps its one entry, and once marked default it stays so until it is
    // removed.
    it->default_domain = it->default_domain || default_domain;
  }
}

std::optional<double> ReadWait(const std::vector<std::string>& args, std::string& error, bool& json) {
  double wait = kDefaultWaitSeconds;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--domains" || IsForcedModeParameter(arg)) continue;
    if (arg == "--json") {
      json = true;
    } else if (arg == "--wait" && i + 1 < args.size()) {
      char* end = nullptr;
      wait = std::strtod(args[++i].c_str(), &end);
      // strtod also accepts nan, inf and a number with text after it, so these are refused here.
      // The ceiling keeps the later conversion to clock ticks from overflowing.
      if (*end != '\0' || !std::isfinite(wait) || wait < 0 || wait > 1e6) {
        error = "--wait needs a number of seconds, such as 0.5";
        return std::nullopt;
      }
    } else {
      error = "unknown parameter: " + EscapeForTerminal(arg);
      return std::nullopt;
    }
  }
  return wait;
}

}  // namespace

// An empty list gives no text at all, but still a whole JSON object: for back-end 2 it is
// {"backend":2,"domains":[]}.
std::string DomainsText(const std::vector<FoundDomain>& domains, bool json, int backend) {
  std::string text;
  if (!json) {
    for (const FoundDomain& d : domains)
      text += EscapeForTerminal(d.domain) + (d.default_domain ? "  (default)" : "") + "\n";
    return text;
  }
  text = "{\"backend\":" + std::to_string(backend) + ",\"domains\":[";
  for (std::size_t i = 0; i < domains.size(); ++i) {
    if (i != 0) text += ',';
    text += "{\"domain\":" + JsonString(EscapeForTerminal(domains[i].domain)) +
            ",\"default\":" + (domains[i].default_domain ? "true" : "false") + "}";
  }
  return text + "]}\n";
}

int RunDomainsCommand(const std::vector<std::string>& args) {
  std::string error;
  bool json = false;
  const auto wait = ReadWait(args, error, json);
  if (!wait) {
    std::fprintf(stderr, "quorvel: %s\n%s", error.c_str(), kConsoleUsage);
    return kUsageError;
  }
  // Declared before the watcher, whose callback refers to it, so that it is destroyed after the
  // watcher.
  platform::WakeHandle interrupted;
  platform::InterruptWatcher watcher([&interrupted] { interrupted.Signal(); });
  if (SelectBackEnd(ForcedMode(args)) == kNoBackEnd) {
    std::fputs("no DNS-SD back-end available\n", stderr);
    return 1;
  }
  std::vector<FoundDomain> found;
  DNSServiceRef ref = nullptr;
  const DNSServiceErrorType started =
      DNSServiceEnumerateDomains(&ref, kDNSServiceFlagsBrowseDomains, 0, OnDomain, &found);
  if (started != kDNSServiceErr_NoError) {
    std::fprintf(stderr, "quorvel: the domains cannot be listed (error %d)\n", started);
    ReleaseBackEnd();
    return 1;
  }
  const auto start = Clock::now();
  const auto limit = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*wait));
  auto last_change = start;
  while (Clock::now() < limit) {
    const int fds[2] = {DNSServiceRefSockFD(ref), interrupted.Fd()};
    bool ready[2] = {false, false};
    if (platform::WaitReadable(fds, ready, 2, kPassMs) == platform::WaitResult::kFailed || ready[1]) break;
    if (ready[0]) {
      // Only a change in the number of entries restarts the quiet second; a domain reported again
      // does not.
      const std::size_t before = found.size();
      DNSServiceProcessResult(ref);
      if (found.size() != before) last_change = Clock::now();
    }
    const auto now = Clock::now();
    // With the last change at 0.4 s the loop ends on the first pass at or after 1.4 s; with no
    // answer at all, after 1 s.
    if (now - start >= kQuiet && now - last_change >= kQuiet) break;
  }
  DNSServiceRefDeallocate(ref);
  for (const std::string& notice : TakeUnicastNotices())
    std::fprintf(stderr, "quorvel: %s\n", EscapeForTerminal(notice).c_str());
  std::fputs(DomainsText(found, json, CurrentBackEnd()).c_str(), stdout);
  std::fflush(stdout);
  ReleaseBackEnd();
  return 0;
}

}  // namespace quorvel

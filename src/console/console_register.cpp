/*
 * Registers one service with the built-in stack and holds it until an interrupt or a failure. The
 * whole command line is checked first, then the key file if one is named, so a usage mistake ends
 * the command before any back-end is selected. Serve then starts the registration and sleeps on
 * three descriptors: the registration's socket, the interrupt and the stack's failure signal.
 * OnRegistered leaves the back-end's first answer in an Outcome on Serve's stack, and the loop
 * reads it after each processed result to decide whether to go on.
 */
#include "console/console_register.h"

#include <cstdio>
#include <cstring>

#include "console/browse_scope.h"
#include "console/console_usage.h"
#include "console/peer_text.h"
#include "console/service_failure_notice.h"
#include "dnssd/dns_sd_interface.h"
#include "dnswire/dns_types.h"
#include "dnswire/service_type_form.h"
#include "dnswire/tsig_key.h"
#include "dnswire/txt_table.h"
#include "mdnsbackend/stack_failure.h"
#include "mdnsbackend/unicast_notices.h"
#include "mdnsbackend/update_key.h"
#include "platform/atomic_file.h"
#include "platform/interrupt_watcher.h"
#include "platform/poll.h"
#include "startup/dns_sd.h"
#include "startup/forced_mode.h"

namespace quorvel {

namespace {

constexpr std::int32_t kTableSize = 11;
static_assert(kTxtBadParam == kDNSServiceErr_BadParam);

// At most five digits and nothing else, so stoul can neither throw nor overflow. "65536" passes
// the length test and fails the range test, "+80" fails on its sign, and "0" is a valid port.
std::optional<std::uint16_t> ReadPort(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long value = std::stoul(text);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Builds the TXT record's bytes from the words after the port. No words give an empty vector,
// which is a success; nothing is returned only on failure, and then error holds the message.
std::optional<std::vector<std::uint8_t>> ReadPairs(const std::vector<std::string>& pairs, std::string& error) {
  if (pairs.empty()) return std::vector<std::uint8_t>();
  KeytablePtr table(keytable_new(kTableSize));
  for (std::size_t n = 0; n < pairs.size(); ++n) {
    const std::string& pair = pairs[n];
    const std::size_t eq = pair.find('=');
    // The split is at the first '=', so "a=b=c" has the key "a" and the value "b=c". Without '='
    // the position is npos and substr takes the whole word as the key.
    const std::string key = pair.substr(0, eq);
    // "key=" is an empty value and stays one; "key" alone is a boolean
    // attribute (RFC 6763 section 6.4).
    const std::optional<std::string> value =
        eq == std::string::npos ? std::nullopt : std::optional<std::string>(pair.substr(eq + 1));
    switch (keytable_set(table.get(), key, value ? TxtValue(*value) : std::nullopt)) {
      // This continues the loop over the pairs; every other case leaves the function.
      case KeytableSet::kStored: continue;
      case KeytableSet::kTooLong:
        error = "the TXT pair " + EscapeForTerminal(pair) + " is longer than 255 bytes";
        return std::nullopt;
      case KeytableSet::kRecordTooLong:
        // The pair is named by its position, counted from 1, and its key; "=..." stands for the
        // value, which may be long.
        error = "TXT pair " + std::to_string(n + 1) + " (" + EscapeForTerminal(key) + (value ? "=..." : "") +
                ") makes the TXT record longer than 65535 bytes";
        return std::nullopt;
      default:
        error = "the TXT pair " + EscapeForTerminal(pair) +
                " needs a key of printable ASCII characters, such as note=hello";
        return std::nullopt;
    }
  }
  std::vector<std::uint8_t> data;
  if (txt_from_keytable(table.get(), data) != kDNSServiceErr_NoError) {
    error = "the TXT pairs make no TXT record";
    return std::nullopt;
  }
  return data;
}

std::string ErrorText(DNSServiceErrorType error) {
  switch (error) {
    case kDNSServiceErr_NameConflict: return "the name is taken and no other could be had";
    case kDNSServiceErr_BadParam: return "the name, type or TXT pairs cannot be registered";
    case kDNSServiceErr_Refused: return "the domain's server refused the registration";
    default: return "the built-in stack could not start";
  }
}

// What OnRegistered tells Serve. It is passed as the callback's context, so it must outlive the
// registration. Until an answer comes the error stays 0, the same as success.
struct Outcome {
  bool replied = false;
  DNSServiceErrorType error = 0;
};

void QUORVEL_DNSSD_API OnRegistered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name,
                                    const char*, const char*, void* context) {
  auto* outcome = static_cast<Outcome*>(context);
  if (outcome->replied) return;  // a failure is said again on every later call
  outcome->replied = true;
  outcome->error = error;
  if (error == kDNSServiceErr_NoError) {
    // The name comes from the back-end and can differ from the one asked for, since a name already
    // taken may be changed automatically.
    std::printf("%s\n", EscapeForTerminal(name).c_str());
    // The program keeps running after this line, so without the flush a reader on a pipe would not
    // see the name until much later.
    std::fflush(stdout);
  }
}

// Pumps the registration until it fails, the stack cannot listen, or an
// interrupt comes.
int Serve(const RegisterOptions& options, platform::WakeHandle& interrupted) {
  // A stack that cannot listen wakes the loop, which says why, as --list does.
  platform::WakeHandle deaf;
  // The handler refers to a local of this function, so it must not stay installed after the
  // return. That is why every return below goes through restore, which puts the previous handler
  // back.
  const StackFailureHandler previous = SetStackFailureHandler([&deaf] { deaf.Signal(); });
  const auto restore = [&previous](int code) {
    SetStackFailureHandler(previous);
    return code;
  };
  Outcome outcome;
  DNSServiceRef ref = nullptr;
  // The port goes in network byte order: 631 is 0x0277 and is stored as the bytes 02 77. The cast
  // of the TXT length loses nothing, because ReadPairs refuses a record longer than 65535 bytes.
  const DNSServiceErrorType started =
      DNSServiceRegister(&ref, 0, 0, options.name.c_str(), options.type.c_str(), options.domain.c_str(), "",
                         dns::ToNetwork16(options.port), static_cast<std::uint16_t>(options.txt.size()),
                         options.txt.empty() ? nullptr : options.txt.data(), OnRegistered, &outcome);
  if (started != kDNSServiceErr_NoError) {
    // Asked before the error code is looked at, so that a stack that cannot listen gets its own
    // message and exit code rather than the general one.
    if (SayStackFailure()) return restore(kExitCannotListen);
    std::fprintf(stderr, "quorvel: %s (error %d)\n", ErrorText(started).c_str(), started);
    // A bad parameter comes from the command line and counts as a usage error; other failures to
    // start return 1.
    return restore(started == kDNSServiceErr_BadParam ? kUsageError : 1);
  }
  bool cannot_listen = false;
  for (;;) {
    // Asked at the top of each pass, before sleeping, so a failure that is already known ends the
    // loop without waiting for a signal.
    if (SayStackFailure()) {
      cannot_listen = true;
      break;
    }
    const int fds[3] = {DNSServiceRefSockFD(ref), interrupted.Fd(), deaf.Fd()};
    bool ready[3] = {false, false, false};
    // The wait has no timeout, so whatever should end or advance the loop must make one of these
    // descriptors readable.
    if (platform::WaitReadable(fds, ready, 3, -1) == platform::WaitResult::kFailed || ready[1]) break;
    // Left set, the signal would make each later wait return at once. The reason for it is looked
    // up at the top of the next pass.
    if (ready[2]) deaf.Clear();
    if (ready[0]) DNSServiceProcessResult(ref);
    // Only a failure ends the loop here; after a success it goes on, because the registration
    // lasts only as long as its reference.
    if (outcome.replied && outcome.error != kDNSServiceErr_NoError) break;
  }
  // Its goodbyes go out before this returns (in a domain beyond the link:
  // the update that takes its records back).
  DNSServiceRefDeallocate(ref);
  // A server's refusal and its reason, a server that does not answer.
  for (const std::string& notice : TakeUnicastNotices())
    std::fprintf(stderr, "quorvel: %s\n", EscapeForTerminal(notice).c_str());
  if (cannot_listen) return restore(kExitCannotListen);
  // An interrupt that comes before any answer also ends here with 0, as no error has been
  // recorded.
  if (outcome.error == kDNSServiceErr_NoError) return restore(0);
  std::fprintf(stderr, "quorvel: %s (error %d)\n", ErrorText(outcome.error).c_str(), outcome.error);
  return restore(1);
}

}  // namespace

// Before --register only a forced-mode parameter may stand. After it the two options may stand
// anywhere among the other words, which keep their order: "--register Printer _ipp._tcp 631
// --domain example.com note=hello" leaves Printer, _ipp._tcp, 631 and note=hello in rest.
std::optional<RegisterOptions> ParseRegisterOptions(const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> rest;
  bool seen = false;
  RegisterOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsForcedModeParameter(arg)) continue;
    if (seen && (arg == "--domain" || arg == "--tsig-key")) {
      if (i + 1 >= args.size()) {
        error = arg == "--domain" ? "--domain needs a domain, such as --domain example.com"
                                  : "--tsig-key needs the file of a key";
        return std::nullopt;
      }
      (arg == "--domain" ? options.domain : options.tsig_key_file) = args[++i];
    } else if (!seen && arg == "--register") {
      seen = true;
    } else if (!seen) {
      error = "unknown parameter before --register: " + EscapeForTerminal(arg);
      return std::nullopt;
    } else {
      rest.push_back(arg);
    }
  }
  // The three words are required here, so the indexing and the begin() + 3 below stay within the
  // vector.
  if (!seen || rest.size() < 3) {
    error = "--register needs a name, a service type and a port, for example --register Printer _ipp._tcp 631";
    return std::nullopt;
  }
  if (!options.domain.empty()) {
    const auto scope = DomainScope(options.domain);
    if (!scope) {
      error = "not a domain name: " + EscapeForTerminal(options.domain);
      return std::nullopt;
    }
    // A domain that means the link itself is stored as empty, so from here on a non-empty domain
    // is one beyond the link.
    options.domain = scope->IsLink() ? std::string() : scope->domain;
  }
  // This has to follow the step above: a key given with a domain that is only the link is refused
  // as if no domain had been named.
  if (!options.tsig_key_file.empty() && options.domain.empty()) {
    error = "--tsig-key signs updates of a domain beyond the link: it needs --domain";
    return std::nullopt;
  }
  options.name = rest[0];
  options.type = rest[1];
  // The limit is that of one DNS label and counts bytes, not characters, so a name with letters
  // outside ASCII reaches it sooner.
  if (options.name.empty() || options.name.size() > dns::kMaxLabel) {
    error = "the service name must have 1 to 63 bytes";
    return std::nullopt;
  }
  const std::optional<std::uint16_t> port = ReadPort(rest[2]);
  if (options.type.empty() || !port) {
    error = options.type.empty() ? "the service type must not be empty" : "the port must be a number from 0 to 65535";
    return std::nullopt;
  }
  if (!dns::IsRegistrableServiceType(options.type)) {
    error = "cannot register the type " + EscapeForTerminal(options.type) + ": " + std::string(dns::kServiceTypeRule);
    return std::nullopt;
  }
  options.port = *port;
  auto txt = ReadPairs(std::vector<std::string>(rest.begin() + 3, rest.end()), error);
  if (!txt) return std::nullopt;
  options.txt = std::move(*txt);
  return options;
}

int RunRegisterCommand(const std::vector<std::string>& args) {
  std::string error;
  const std::optional<RegisterOptions> options = ParseRegisterOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "quorvel: %s\n%s", error.c_str(), kConsoleUsage);
    return kUsageError;
  }
  if (!options->tsig_key_file.empty()) {
    // The secret is never printed: only the file and what is wrong with it.
    const platform::FileContents file = platform::ReadSmallFile(options->tsig_key_file);
    // Prepared for a file that could not be read; when it was read, the parser gets the same
    // string for its own reason.
    std::string why = file.status == platform::FileReadStatus::Missing ? "there is no such file" : file.problem;
    std::optional<TsigKey> key;
    if (file.status == platform::FileReadStatus::Ok) key = ParseTsigKeyText(file.bytes, why);
    if (!key) {
      std::fprintf(stderr, "quorvel: the TSIG key %s cannot be used: %s\n",
                   EscapeForTerminal(options->tsig_key_file).c_str(), EscapeForTerminal(why).c_str());
      return kUsageError;
    }
    // Set before the back-end is selected and the registration starts, so the key is in place when
    // the first update is made.
    SetUpdateKey(std::move(key));
  }
  platform::WakeHandle interrupted;
  // Before the stack's thread exists, so that it inherits the blocked signals.
  platform::InterruptWatcher watcher([&interrupted] { interrupted.Signal(); });
  // The built-in stack is asked for whatever forced mode the arguments name: the parser accepts
  // such a parameter but it has no effect on this choice.
  if (SelectBackEnd(kModeBuiltInOnly) != kBuiltInStack) {
    std::fputs("no DNS-SD back-end available\n", stderr);
    return 1;
  }
  const int code = Serve(*options, interrupted);
  ReleaseBackEnd();
  return code;
}

}  // namespace quorvel

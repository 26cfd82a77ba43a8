#include "console/console_browser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "browse/service_type_browser.h"
#include "browse/instance_enumerator.h"
#include "browse/operation_failure.h"
#include "browse/service_types.h"
#include "browse/worker_limits.h"
#include "console/console_usage.h"
#include "console/service_failure_notice.h"
#include "console/startup_sequence.h"
#include "dnswire/dns_types.h"
#include "mdnsbackend/stack_failure.h"
#include "mdnsbackend/unicast_notices.h"
#include "platform/interrupt_watcher.h"
#include "platform/window_message.h"
#include "startup/dns_sd.h"
#include "startup/forced_mode.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;
// A type whose browse has not answered yet is not taken as empty this early:
// a responder answers the same record at most once a second (RFC 6762
// section 6), so the first answer may only follow the second query.
constexpr auto kEmptyTypeGrace = std::chrono::milliseconds(2500);
// --watch writes a burst of changes to instances (a host announcing its
// addresses one datagram at a time) once it has been quiet this long: the
// replies to one datagram come within a few milliseconds...
constexpr auto kBurstQuiet = std::chrono::milliseconds(25);
// ...and at least this often while it lasts.
constexpr auto kBurstLongest = std::chrono::milliseconds(1000);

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

// ---- output ----

using Instance = InstanceEntry;
// A service type in one of the scopes browsed (its place in the list).
using TypeKey = std::pair<std::string, std::size_t>;

struct TypeState {
  std::string description;
  std::unique_ptr<tBJEnum> enumerator;
  std::map<std::string, Instance> shown;
  int found = 0;
  std::chrono::steady_clock::time_point created;
};

std::string InstanceDetails(const Instance& instance, const char* indent) {
  std::string text;
  text += indent + ("host: " + EscapeForTerminal(instance.host)) + "\n";
  text += indent + ("port: " + std::to_string(instance.port)) + "\n";
  for (const auto& address : instance.addresses) {
    const std::string iface = InterfaceText(address.interface_index);
    text += indent + ("address: " + EscapeForTerminal(address.text)) +
            (iface.empty() ? "" : " (" + EscapeForTerminal(iface) + ")") + "\n";
  }
  for (const auto& txt : TxtStrings(instance.text)) text += indent + ("txt: " + EscapeForTerminal(txt)) + "\n";
  return text;
}

// The console's window: a post wakes the main thread's loop.
class ConsoleTarget : public MessageTarget {
 public:
  void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      posted_ = true;
    }
    wake_.notify_one();
  }
  void Interrupt() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      interrupted_ = true;
    }
    wake_.notify_one();
  }
  enum class Woken { kPosted, kInterrupted, kTimedOut };
  // Waits for a post, an interrupt or the deadline.
  Woken Wait(Clock::time_point until) {
    std::unique_lock<std::mutex> guard(mutex_);
    wake_.wait_until(guard, until, [this] { return posted_ || interrupted_; });
    const bool posted = std::exchange(posted_, false);
    if (interrupted_) return Woken::kInterrupted;
    return posted ? Woken::kPosted : Woken::kTimedOut;
  }
  // After a post: waits until the posts pause or the burst has lasted its
  // longest, calling on_post for each further post; true when interrupted.
  bool SettleBurst(const std::function<void()>& on_post) {
    const auto first = Clock::now();
    for (;;) {
      const auto until = std::min(Clock::now() + kBurstQuiet, first + kBurstLongest);
      const Woken woken = Wait(until);
      if (woken == Woken::kInterrupted) return true;
      if (woken == Woken::kTimedOut || Clock::now() >= first + kBurstLongest) return false;
      on_post();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool posted_ = false;
  bool interrupted_ = false;
};

class ConsoleBrowser {
 public:
  ConsoleBrowser(const ConsoleOptions& options, std::FILE* out) : options_(options), out_(out) {}
  int Run();

 private:
  bool RefreshTypes();
  bool RefreshTypes(std::size_t scope);
  bool RefreshInstances(const TypeKey& key, TypeState& state);
  bool Complete(Clock::time_point now) const;
  void AddType(const TypeKey& key);
  void RemoveType(std::map<TypeKey, TypeState>::iterator it);
  // The type as shown: with the scope it was found in, unless that is the link's own.
  std::string Shown(const TypeKey& key) const;
  std::string ScopeJson(std::size_t scope) const;
  void ReportUnicastNotices();
  void Emit(const std::string& text);
  void PrintSnapshot();
  void DropAll();
  void ReportLimits();
  // What the limits leave out at the snapshot, each once.
  void ReportLeftOut();

  const ConsoleOptions options_;
  std::FILE* const out_;
  ConsoleTarget target_;
  std::uint32_t directory_message_ = 0;
  std::uint32_t instance_message_ = 0;
  std::vector<BrowseScope> scopes_;
  std::vector<std::unique_ptr<tBJBrowse>> browsers_;  // one per scope
  std::map<TypeKey, TypeState> types_;
  Clock::time_point started_;
};

void ConsoleBrowser::Emit(const std::string& text) {
  if (options_.mode != ConsoleOptions::Mode::kWatch) return;
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

std::string ConsoleBrowser::Shown(const TypeKey& key) const {
  const std::string label = scopes_[key.second].Label();
  return EscapeForTerminal(key.first) + (label.empty() ? "" : " [" + EscapeForTerminal(label) + "]");
}

std::string ConsoleBrowser::ScopeJson(std::size_t scope) const {
  const BrowseScope& s = scopes_[scope];
  if (s.IsLink()) return {};
  return ",\"domain\":" + JsonString(EscapeForTerminal(s.domain)) +
         (s.host.empty() ? "" : ",\"host\":" + JsonString(EscapeForTerminal(s.host)));
}

void ConsoleBrowser::AddType(const TypeKey& key) {
  const auto& [type, scope] = key;
  TypeState& state = types_[key];
  state.created = Clock::now();
  state.description = ServiceTypeDescription(type);
  state.enumerator = InstanceEnumeratorFor(scopes_[scope], TrimServiceType(type), &target_, instance_message_);
  const std::string shown = EscapeForTerminal(type);
  if (options_.json) {
    Emit("{\"event\":\"type-added\",\"type\":" + JsonString(shown) + ScopeJson(scope) +
         ",\"description\":" + JsonString(EscapeForTerminal(state.description)) + "}\n");
  } else {
    Emit("+ type " + Shown(key) + (state.description.empty() ? "" : "  " + EscapeForTerminal(state.description)) +
         "\n");
  }
}

void ConsoleBrowser::RemoveType(std::map<TypeKey, TypeState>::iterator it) {
  const std::string shown = EscapeForTerminal(it->first.first);
  const std::string scope = ScopeJson(it->first.second);
  for (const auto& [name, instance] : it->second.shown) {
    Emit(options_.json ? "{\"event\":\"instance-removed\",\"type\":" + JsonString(shown) + scope +
                             ",\"name\":" + JsonString(EscapeForTerminal(name)) + "}\n"
                       : "- instance " + Shown(it->first) + " " + EscapeForTerminal(name) + "\n");
  }
  Emit(options_.json ? "{\"event\":\"type-removed\",\"type\":" + JsonString(shown) + scope + "}\n"
                     : "- type " + Shown(it->first) + "\n");
  types_.erase(it);  // destroys the enumerator; its workers wake at once
}

bool ConsoleBrowser::RefreshTypes() {
  bool changed = false;
  for (std::size_t scope = 0; scope < scopes_.size(); ++scope) changed = RefreshTypes(scope) || changed;
  return changed;
}

bool ConsoleBrowser::RefreshTypes(std::size_t scope) {
  tBJBrowse& browser = *browsers_[scope];
  if (!browser.Changed()) return false;
  std::vector<std::string> current;
  const int count = browser.LockEntries();
  for (int i = 0; i < count; ++i) current.push_back(browser.GetEntry(i));
  browser.UnlockEntries();
  bool changed = false;
  for (auto it = types_.begin(); it != types_.end();) {
    const auto next = std::next(it);
    if (it->first.second == scope && std::find(current.begin(), current.end(), it->first.first) == current.end()) {
      RemoveType(it);
      changed = true;
    }
    it = next;
  }
  for (const std::string& type : current) {
    // The empty text stands for an answer that named no service type.
    if (type.empty() || types_.count({type, scope}) != 0) continue;
    AddType({type, scope});
    changed = true;
  }
  return changed;
}

bool ConsoleBrowser::RefreshInstances(const TypeKey& key, TypeState& state) {
  tBJEnum& enumerator = *state.enumerator;
  std::map<std::string, Instance> fresh;
  const int count = enumerator.LockEntries();
  const bool reread = enumerator.Changed();
  if (reread) {
    for (int i = 0; i < count; ++i) {
      Instance instance;
      const std::string name = enumerator.GetEntry(i, instance.host, instance.addresses, instance.port, instance.text);
      if (!name.empty()) fresh.emplace(name, std::move(instance));
    }
  }
  enumerator.UnlockEntries();
  bool changed = count != state.found;
  state.found = count;
  if (!reread) return changed;

  const std::string shown_type = EscapeForTerminal(key.first);
  const std::string scope = ScopeJson(key.second);
  for (const auto& [name, instance] : state.shown) {
    if (fresh.count(name) != 0) continue;
    changed = true;
    Emit(options_.json ? "{\"event\":\"instance-removed\",\"type\":" + JsonString(shown_type) + scope +
                             ",\"name\":" + JsonString(EscapeForTerminal(name)) + "}\n"
                       : "- instance " + Shown(key) + " " + EscapeForTerminal(name) + "\n");
  }
  for (const auto& [name, instance] : fresh) {
    const auto old = state.shown.find(name);
    if (old != state.shown.end() && old->second == instance) continue;
    changed = true;
    const bool added = old == state.shown.end();
    if (options_.json) {
      Emit(std::string("{\"event\":\"") + (added ? "instance-added" : "instance-changed") +
           "\",\"type\":" + JsonString(shown_type) + scope + ",\"instance\":" + InstanceJson(name, instance) + "}\n");
    } else {
      Emit(std::string(added ? "+ instance " : "* instance ") + Shown(key) + " " + EscapeForTerminal(name) + "\n" +
           InstanceDetails(instance, "    "));
    }
  }
  state.shown = std::move(fresh);
  return changed;
}

bool ConsoleBrowser::Complete(Clock::time_point now) const {
  // Nor is a network without any type yet, for the same reason.
  if (types_.empty() && now - started_ < kEmptyTypeGrace) return false;
  return std::all_of(types_.begin(), types_.end(), [now](const auto& entry) {
    const TypeState& state = entry.second;
    if (state.found == 0 && now - state.created < kEmptyTypeGrace) return false;
    return static_cast<std::size_t>(state.found) == state.shown.size();
  });
}

void ConsoleBrowser::PrintSnapshot() {
  std::string text;
  if (options_.json) {
    text = "{\"backend\":" + std::to_string(CurrentBackEnd()) + ",\"types\":[";
    bool first_type = true;
    for (const auto& [key, state] : types_) {
      if (!first_type) text += ',';
      first_type = false;
      text += "{\"type\":" + JsonString(EscapeForTerminal(key.first)) + ScopeJson(key.second) +
              ",\"description\":" + JsonString(EscapeForTerminal(state.description)) + ",\"instances\":[";
      bool first = true;
      for (const auto& [name, instance] : state.shown) {
        if (!first) text += ',';
        first = false;
        text += InstanceJson(name, instance);
      }
      text += "]}";
    }
    text += "]}\n";
  } else {
    for (const auto& [key, state] : types_) {
      text += Shown(key);
      if (!state.description.empty()) text += "  " + EscapeForTerminal(state.description);
      text += "\n";
      for (const auto& [name, instance] : state.shown) {
        text += "  " + EscapeForTerminal(name) + "\n" + InstanceDetails(instance, "    ");
      }
    }
  }
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void ConsoleBrowser::ReportUnicastNotices() {
  for (const std::string& text : TakeUnicastNotices())
    std::fprintf(stderr, "quorvel: %s\n", EscapeForTerminal(text).c_str());
}

void ConsoleBrowser::ReportLimits() {
  // --list says what was left out once, with the snapshot.
  if (options_.mode == ConsoleOptions::Mode::kList) return;
  const std::vector<LeftOut> now = LeftOutNow();
  for (const WorkerLimit limit : TakeLimitNotices()) {
    const auto it = std::find_if(now.begin(), now.end(), [limit](const LeftOut& l) { return l.limit == limit; });
    const std::string said = it != now.end() ? DescribeLeftOut(*it) : DescribeLimit(limit);
    std::fprintf(stderr, "quorvel: %s\n", said.c_str());
  }
}

void ConsoleBrowser::ReportLeftOut() {
  const std::vector<LeftOut> now = LeftOutNow();
  for (const LeftOut& left : now) {
    // Operations waiting for the service: the service's own notice said why.
    if (left.limit == WorkerLimit::kOperations) continue;
    std::fprintf(stderr, "quorvel: %s\n", DescribeLeftOut(left).c_str());
  }
  // A limit that left nothing countable out (a refused thread) is said as it was met.
  for (const WorkerLimit limit : TakeLimitNotices()) {
    if (std::none_of(now.begin(), now.end(), [limit](const LeftOut& l) { return l.limit == limit; })) {
      std::fprintf(stderr, "quorvel: %s\n", DescribeLimit(limit).c_str());
    }
  }
}

void ConsoleBrowser::DropAll() {
  // Every worker is told to stop before any is waited for; each wakes at
  // once, so the exit is quick at any load.
  browsers_.clear();
  for (auto& [key, state] : types_) state.enumerator->RequestStop();
  types_.clear();
}

int ConsoleBrowser::Run() {
  // Before any worker thread exists, so that all of them inherit the blocked signals.
  platform::InterruptWatcher watcher([this] { target_.Interrupt(); });
  const std::string product = OwnProductName();
  directory_message_ = RegisterWindowMessage(product + "DirectoryUpdateMsg");
  instance_message_ = RegisterWindowMessage(product + "InstanceUpdateMsg");

  const bool list = options_.mode == ConsoleOptions::Mode::kList;
  const auto start = Clock::now();
  started_ = start;
  const auto limit =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.wait_seconds));
  const auto quiet = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.quiet_seconds));
  // Finding an instance posts nothing, so --list also looks now and then.
  const auto pass = list ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
  auto last_change = start;

  // A worker that cannot start its operation, or a stack that cannot listen,
  // wakes the loop, which says why.
  const auto previous_handler = SetOperationFailureHandler([this] { target_.Post(0, 0, 0); });
  const auto previous_stack_handler = SetStackFailureHandler([this] { target_.Post(0, 0, 0); });
  bool deaf = false;
  const auto previous_notice_handler = SetUnicastNoticeHandler([this] { target_.Post(0, 0, 0); });
  scopes_ = options_.scopes.empty() ? std::vector<BrowseScope>{BrowseScope{}} : options_.scopes;
  for (const BrowseScope& scope : scopes_) browsers_.push_back(ServiceBrowserFor(scope, &target_, directory_message_));
  for (;;) {
    const auto now = Clock::now();
    auto woken = target_.Wait(list ? std::min(now + pass, limit) : now + pass);
    // A new type's browse starts at once; its instances are written once the burst is over.
    bool changed = RefreshTypes();
    if (!list && woken == ConsoleTarget::Woken::kPosted &&
        target_.SettleBurst([this, &changed] { changed = RefreshTypes() || changed; })) {
      woken = ConsoleTarget::Woken::kInterrupted;
    }
    const bool interrupted = woken == ConsoleTarget::Woken::kInterrupted;
    SayServiceFailure();
    if (SayStackFailure()) {
      deaf = true;
      break;
    }
    ReportLimits();
    ReportUnicastNotices();
    for (auto& [key, state] : types_) changed = RefreshInstances(key, state) || changed;
    const auto after = Clock::now();
    if (changed) last_change = after;
    if (interrupted) break;
    if (list && (after >= limit || (Complete(after) && after - last_change >= quiet))) break;
  }
  if (list && !deaf) {
    PrintSnapshot();
    ReportLeftOut();
  }
  DropAll();
  SetOperationFailureHandler(previous_handler);
  SetStackFailureHandler(previous_stack_handler);
  SetUnicastNoticeHandler(previous_notice_handler);
  ReportUnicastNotices();
  return deaf ? kExitCannotListen : 0;
}

}  // namespace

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

bool HasConsoleBrowserSwitch(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) { return IsModeSwitch(arg); });
}

std::optional<ConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error) {
  ConsoleOptions options;
  bool have_mode = false, have_wait = false, have_quiet = false;
  std::vector<BrowseScope> domains, hosts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsModeSwitch(arg)) {
      if (have_mode) {
        error = "only one of --list, --watch and --help may be given";
        return std::nullopt;
      }
      have_mode = true;
      options.mode = arg == "--list"    ? ConsoleOptions::Mode::kList
                     : arg == "--watch" ? ConsoleOptions::Mode::kWatch
                                        : ConsoleOptions::Mode::kHelp;
    } else if (arg == "--wait" || arg == "--quiet") {
      const std::optional<double> seconds = i + 1 < args.size() ? ReadSeconds(args[i + 1]) : std::nullopt;
      if (!seconds) {
        error = arg + " needs a number of seconds, such as 0.5";
        return std::nullopt;
      }
      (arg == "--wait" ? options.wait_seconds : options.quiet_seconds) = *seconds;
      (arg == "--wait" ? have_wait : have_quiet) = true;
      ++i;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--domain" || arg == "--host") {
      auto scope = ReadScope(args, i, error);
      if (!scope) return std::nullopt;
      (arg == "--host" ? hosts : domains).push_back(std::move(*scope));
    } else if (IsForcedModeParameter(arg)) {
      // The back-end mode, read by ForcedMode like the window's.
    } else {
      error = "unknown parameter: " + EscapeForTerminal(arg);
      return std::nullopt;
    }
  }
  if ((have_wait || have_quiet) && options.mode != ConsoleOptions::Mode::kList) {
    error = "--wait and --quiet go with --list only";
    return std::nullopt;
  }
  options.scopes = Scopes(domains, hosts);
  options.asks_host = !hosts.empty();
  return options;
}

int RunConsoleBrowser(const ConsoleOptions& options, std::FILE* out) {
  if (options.mode == ConsoleOptions::Mode::kHelp) {
    std::fputs(kConsoleUsage, out);
    return 0;
  }
  ConsoleBrowser browser(options, out);
  return browser.Run();
}

}  // namespace quorvel

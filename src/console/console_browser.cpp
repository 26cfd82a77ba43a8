#include "console/console_browser.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browse/instance_enumerator.h"
#include "browse/operation_failure.h"
#include "browse/service_type_browser.h"
#include "browse/service_types.h"
#include "console/browse_scope.h"
#include "console/browser_output.h"
#include "console/console_usage.h"
#include "console/console_wake.h"
#include "console/service_failure_notice.h"
#include "console/startup_sequence.h"
#include "mdnsbackend/stack_failure.h"
#include "mdnsbackend/unicast_notices.h"
#include "platform/interrupt_watcher.h"
#include "platform/window_message.h"

namespace quorvel {

namespace {

using Clock = ConsoleTarget::Clock;
using Woken = ConsoleTarget::Woken;
// A type whose browse has not answered yet is not taken as empty this early:
// a responder answers the same record at most once a second (RFC 6762
// section 6), so the first answer may only follow the second query.
constexpr auto kEmptyTypeGrace = std::chrono::milliseconds(2500);
// Finding an instance posts nothing, so --list also looks now and then.
constexpr auto kListPass = std::chrono::milliseconds(100);
constexpr auto kWatchPass = std::chrono::milliseconds(1000);

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

struct TypeState {
  ShownType shown;
  std::unique_ptr<tBJEnum> enumerator;
  int found = 0;
  Clock::time_point created;
};

// While it lives, a worker that cannot start its operation, a stack that
// cannot listen and a name server's notice wake the loop, which says why.
class FailureWakes {
 public:
  explicit FailureWakes(ConsoleTarget& target)
      : operation_(SetOperationFailureHandler(Wake(target))),
        stack_(SetStackFailureHandler(Wake(target))),
        notice_(SetUnicastNoticeHandler(Wake(target))) {}
  ~FailureWakes() {
    SetOperationFailureHandler(operation_);
    SetStackFailureHandler(stack_);
    SetUnicastNoticeHandler(notice_);
  }
  FailureWakes(const FailureWakes&) = delete;
  FailureWakes& operator=(const FailureWakes&) = delete;

 private:
  static std::function<void()> Wake(ConsoleTarget& target) {
    return [&target] { target.Post(0, 0, 0); };
  }

  // The handlers before, put back at the end.
  const OperationFailureHandler operation_;
  const StackFailureHandler stack_;
  const UnicastNoticeHandler notice_;
};

std::vector<BrowseScope> ScopesBrowsed(const ConsoleOptions& options) {
  return options.scopes.empty() ? std::vector<BrowseScope>{BrowseScope{}} : options.scopes;
}

class ConsoleBrowser {
 public:
  ConsoleBrowser(const ConsoleOptions& options, std::FILE* out)
      : options_(options), list_(options.mode == ConsoleOptions::Mode::kList), output_(options, out, scopes_) {}
  int Run();

 private:
  // Waits and reads the workers until --list may print or --watch is
  // interrupted; false when the stack cannot listen.
  bool Browse();
  // One wait and what it brought: nothing when the stack cannot listen, else
  // whether the wait was interrupted and whether anything changed.
  struct Round {
    bool interrupted = false;
    bool changed = false;
  };
  std::optional<Round> NextRound(Clock::time_point until);
  bool RefreshTypes();
  bool RefreshTypes(std::size_t scope);
  bool RefreshInstances(const TypeKey& key, TypeState& state);
  bool Complete(Clock::time_point now) const;
  void AddType(const TypeKey& key);
  void RemoveType(std::map<TypeKey, TypeState>::iterator it);
  void PrintSnapshot();
  void DropAll();

  const ConsoleOptions options_;
  const bool list_;
  const std::vector<BrowseScope> scopes_ = ScopesBrowsed(options_);
  BrowserOutput output_;
  ConsoleTarget target_;
  std::uint32_t directory_message_ = 0;
  std::uint32_t instance_message_ = 0;
  std::vector<std::unique_ptr<tBJBrowse>> browsers_;  // one per scope
  std::map<TypeKey, TypeState> types_;
  Clock::time_point started_;
};

void ConsoleBrowser::AddType(const TypeKey& key) {
  const auto& [type, scope] = key;
  TypeState& state = types_[key];
  state.created = Clock::now();
  state.shown.description = ServiceTypeDescription(type);
  state.enumerator = InstanceEnumeratorFor(scopes_[scope], TrimServiceType(type), &target_, instance_message_);
  output_.TypeAdded(key, state.shown.description);
}

void ConsoleBrowser::RemoveType(std::map<TypeKey, TypeState>::iterator it) {
  for (const auto& [name, instance] : it->second.shown.instances) output_.InstanceRemoved(it->first, name);
  output_.TypeRemoved(it->first);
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
  std::map<std::string, InstanceEntry> fresh;
  const int count = enumerator.LockEntries();
  const bool reread = enumerator.Changed();
  if (reread) {
    for (int i = 0; i < count; ++i) {
      InstanceEntry instance;
      const std::string name = enumerator.GetEntry(i, instance.host, instance.addresses, instance.port, instance.text);
      if (!name.empty()) fresh.emplace(name, std::move(instance));
    }
  }
  enumerator.UnlockEntries();
  bool changed = count != state.found;
  state.found = count;
  if (!reread) return changed;

  auto& shown = state.shown.instances;
  for (const auto& [name, instance] : shown) {
    if (fresh.count(name) != 0) continue;
    changed = true;
    output_.InstanceRemoved(key, name);
  }
  for (const auto& [name, instance] : fresh) {
    const auto old = shown.find(name);
    if (old != shown.end() && old->second == instance) continue;
    changed = true;
    output_.InstanceShown(key, name, instance, old == shown.end());
  }
  shown = std::move(fresh);
  return changed;
}

bool ConsoleBrowser::Complete(Clock::time_point now) const {
  // Nor is a network without any type yet, for the same reason.
  if (types_.empty() && now - started_ < kEmptyTypeGrace) return false;
  return std::all_of(types_.begin(), types_.end(), [now](const auto& entry) {
    const TypeState& state = entry.second;
    if (state.found == 0 && now - state.created < kEmptyTypeGrace) return false;
    return static_cast<std::size_t>(state.found) == state.shown.instances.size();
  });
}

void ConsoleBrowser::PrintSnapshot() {
  std::vector<ListedType> listed;
  for (const auto& [key, state] : types_) listed.push_back({key, state.shown});
  output_.Snapshot(listed);
}

void ConsoleBrowser::DropAll() {
  // Every worker is told to stop before any is waited for; each wakes at
  // once, so the exit is quick at any load.
  browsers_.clear();
  for (auto& [key, state] : types_) state.enumerator->RequestStop();
  types_.clear();
}

std::optional<ConsoleBrowser::Round> ConsoleBrowser::NextRound(Clock::time_point until) {
  Woken woken = target_.Wait(until);
  // A new type's browse starts at once; its instances are written once the burst is over.
  Round round{false, RefreshTypes()};
  if (!list_ && woken == Woken::kPosted &&
      target_.SettleBurst([this, &round] { round.changed = RefreshTypes() || round.changed; })) {
    woken = Woken::kInterrupted;
  }
  round.interrupted = woken == Woken::kInterrupted;
  SayServiceFailure();
  if (SayStackFailure()) return std::nullopt;
  // --list says what was left out once, with the snapshot.
  if (!list_) SayLimitsMet();
  SayUnicastNotices();
  for (auto& [key, state] : types_) round.changed = RefreshInstances(key, state) || round.changed;
  return round;
}

bool ConsoleBrowser::Browse() {
  const auto limit = started_ + Seconds(options_.wait_seconds);
  const auto quiet = Seconds(options_.quiet_seconds);
  auto last_change = started_;
  for (;;) {
    const auto now = Clock::now();
    const auto round = NextRound(list_ ? std::min(now + kListPass, limit) : now + kWatchPass);
    if (!round) return false;
    const auto after = Clock::now();
    if (round->changed) last_change = after;
    if (round->interrupted) return true;
    if (list_ && (after >= limit || (Complete(after) && after - last_change >= quiet))) return true;
  }
}

int ConsoleBrowser::Run() {
  // Before any worker thread exists, so that all of them inherit the blocked signals.
  platform::InterruptWatcher watcher([this] { target_.Interrupt(); });
  const std::string product = OwnProductName();
  directory_message_ = RegisterWindowMessage(product + "DirectoryUpdateMsg");
  instance_message_ = RegisterWindowMessage(product + "InstanceUpdateMsg");
  started_ = Clock::now();
  bool deaf = false;
  {
    const FailureWakes wakes(target_);
    for (const BrowseScope& scope : scopes_)
      browsers_.push_back(ServiceBrowserFor(scope, &target_, directory_message_));
    deaf = !Browse();
    if (list_ && !deaf) {
      PrintSnapshot();
      SayLeftOut();
    }
    DropAll();
  }
  SayUnicastNotices();
  return deaf ? kExitCannotListen : 0;
}

}  // namespace

int RunConsoleBrowser(const ConsoleOptions& options, std::FILE* out) {
  if (options.mode == ConsoleOptions::Mode::kHelp) {
    std::fputs(kConsoleUsage, out);
    return 0;
  }
  ConsoleBrowser browser(options, out);
  return browser.Run();
}

}  // namespace quorvel

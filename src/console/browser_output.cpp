/*
 * Formats what the console browser found and writes it in one of two ways. In --watch each change
 * goes through Emit as it happens; in --list Emit drops the changes, and Snapshot writes
 * everything at once. A TypeKey's second part is an index into the scopes given to the
 * constructor, from which Shown and ScopeJson make the scope's label or JSON members. The Say
 * functions stand apart from the class: they drain the shared notices and write to stderr, not to
 * the browser's output stream.
 */
#include "console/browser_output.h"

#include <algorithm>

#include "browse/worker_limits.h"
#include "console/peer_text.h"
#include "mdnsbackend/unicast_notices.h"
#include "startup/dns_sd.h"

namespace quorvel {

namespace {

std::string InstanceDetails(const InstanceEntry& instance, const char* indent) {
  std::string text;
  // The parentheses make the right side a std::string first; without them two character pointers
  // would be added, which does not compile.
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

// The description after the type, two spaces apart; nothing without one.
std::string DescriptionText(const std::string& description) {
  return description.empty() ? "" : "  " + EscapeForTerminal(description);
}

// The text is passed as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void Say(const std::string& text) { std::fprintf(stderr, "quorvel: %s\n", text.c_str()); }

}  // namespace

BrowserOutput::BrowserOutput(const ConsoleOptions& options, std::FILE* out, std::vector<BrowseScope> scopes)
    : json_(options.json),
      watch_(options.mode == ConsoleOptions::Mode::kWatch),
      out_(out),
      scopes_(std::move(scopes)) {}

void BrowserOutput::Emit(const std::string& text) {
  if (!watch_) return;
  std::fputs(text.c_str(), out_);
  // Flushed at every change, so that a reader at the other end of a pipe sees it at once and not
  // when the buffer fills.
  std::fflush(out_);
}

std::string BrowserOutput::Shown(const TypeKey& key) const {
  const std::string label = scopes_[key.second].Label();
  return EscapeForTerminal(key.first) + (label.empty() ? "" : " [" + EscapeForTerminal(label) + "]");
}

// Gives a fragment that begins with a comma, to follow a member already written; for the link's
// own scope it is empty, so such lines carry no domain member.
std::string BrowserOutput::ScopeJson(std::size_t scope) const {
  const BrowseScope& s = scopes_[scope];
  if (s.IsLink()) return {};
  return ",\"domain\":" + JsonString(EscapeForTerminal(s.domain)) +
         (s.host.empty() ? "" : ",\"host\":" + JsonString(EscapeForTerminal(s.host)));
}

// Leaves the object open: each caller adds its own members, if it has some, and the closing brace.
std::string BrowserOutput::EventJson(const char* event, const TypeKey& key) const {
  return std::string("{\"event\":\"") + event + "\",\"type\":" + JsonString(EscapeForTerminal(key.first)) +
         ScopeJson(key.second);
}

void BrowserOutput::TypeAdded(const TypeKey& key, const std::string& description) {
  Emit(json_ ? EventJson("type-added", key) + ",\"description\":" + JsonString(EscapeForTerminal(description)) + "}\n"
             : "+ type " + Shown(key) + DescriptionText(description) + "\n");
}

void BrowserOutput::TypeRemoved(const TypeKey& key) {
  Emit(json_ ? EventJson("type-removed", key) + "}\n" : "- type " + Shown(key) + "\n");
}

void BrowserOutput::InstanceRemoved(const TypeKey& key, const std::string& name) {
  Emit(json_ ? EventJson("instance-removed", key) + ",\"name\":" + JsonString(EscapeForTerminal(name)) + "}\n"
             : "- instance " + Shown(key) + " " + EscapeForTerminal(name) + "\n");
}

void BrowserOutput::InstanceShown(const TypeKey& key, const std::string& name, const InstanceEntry& instance,
                                  bool added) {
  if (json_) {
    Emit(EventJson(added ? "instance-added" : "instance-changed", key) +
         ",\"instance\":" + InstanceJson(name, instance) + "}\n");
  } else {
    Emit(std::string(added ? "+ instance " : "* instance ") + Shown(key) + " " + EscapeForTerminal(name) + "\n" +
         InstanceDetails(instance, "    "));
  }
}

std::string BrowserOutput::SnapshotJson(const std::vector<ListedType>& types) const {
  std::string text = "{\"backend\":" + std::to_string(CurrentBackEnd()) + ",\"types\":[";
  bool first_type = true;
  for (const auto& [key, type] : types) {
    if (!first_type) text += ',';
    first_type = false;
    text += "{\"type\":" + JsonString(EscapeForTerminal(key.first)) + ScopeJson(key.second) +
            ",\"description\":" + JsonString(EscapeForTerminal(type.description)) + ",\"instances\":[";
    bool first = true;
    for (const auto& [name, instance] : type.instances) {
      if (!first) text += ',';
      first = false;
      text += InstanceJson(name, instance);
    }
    text += "]}";
  }
  return text + "]}\n";
}

std::string BrowserOutput::SnapshotText(const std::vector<ListedType>& types) const {
  std::string text;
  for (const auto& [key, type] : types) {
    text += Shown(key) + DescriptionText(type.description) + "\n";
    for (const auto& [name, instance] : type.instances) {
      text += "  " + EscapeForTerminal(name) + "\n" + InstanceDetails(instance, "    ");
    }
  }
  return text;
}

void BrowserOutput::Snapshot(const std::vector<ListedType>& types) {
  const std::string text = json_ ? SnapshotJson(types) : SnapshotText(types);
  // Written directly, because Emit would drop it in --list mode.
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void SayUnicastNotices() {
  for (const std::string& text : TakeUnicastNotices()) Say(EscapeForTerminal(text));
}

void SayLimitsMet() {
  // The counts are read before the notices are taken. A limit met in between may have no count
  // here yet; it is then said with DescribeLimit's general line, not lost.
  const std::vector<LeftOut> now = LeftOutNow();
  for (const WorkerLimit limit : TakeLimitNotices()) {
    const auto it = std::find_if(now.begin(), now.end(), [limit](const LeftOut& l) { return l.limit == limit; });
    Say(it != now.end() ? DescribeLeftOut(*it) : DescribeLimit(limit));
  }
}

void SayLeftOut() {
  // One sample serves both loops, so a limit is said once: with 3 addresses left out, the first
  // loop says the count and the second skips that limit's notice. Refused operations still counted
  // here are skipped by both.
  const std::vector<LeftOut> now = LeftOutNow();
  for (const LeftOut& left : now) {
    // Operations waiting for the service: the service's own notice said why.
    if (left.limit == WorkerLimit::kOperations) continue;
    Say(DescribeLeftOut(left));
  }
  // A limit that left nothing countable out (a refused thread) is said as it was met.
  for (const WorkerLimit limit : TakeLimitNotices()) {
    if (std::none_of(now.begin(), now.end(), [limit](const LeftOut& l) { return l.limit == limit; })) {
      Say(DescribeLimit(limit));
    }
  }
}

}  // namespace quorvel

// What the console browser writes: the snapshot of --list and the change
// lines of --watch, as text or JSON, each type with the scope it was found in
// unless that is the link's own; and its lines on stderr for the name
// servers' notices and what the limits leave out. Everything a peer sent is
// printed through EscapeForTerminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/browse_scope.h"
#include "console/browser_options.h"
#include "console/instance_json.h"

namespace quorvel {

// A service type in one of the scopes browsed (its place in the list).
using TypeKey = std::pair<std::string, std::size_t>;

// What is shown of a service type: its description and its instances by name.
struct ShownType {
  std::string description;
  std::map<std::string, InstanceEntry> instances;
};

// A type as the snapshot lists it.
struct ListedType {
  const TypeKey& key;
  const ShownType& type;
};

class BrowserOutput {
 public:
  // scopes: the scopes browsed, in the order of TypeKey's place.
  BrowserOutput(const ConsoleOptions& options, std::FILE* out, std::vector<BrowseScope> scopes);

  // The change lines; only --watch writes them.
  void TypeAdded(const TypeKey& key, const std::string& description);
  void TypeRemoved(const TypeKey& key);
  void InstanceRemoved(const TypeKey& key, const std::string& name);
  // added: the instance is new, else it changed.
  void InstanceShown(const TypeKey& key, const std::string& name, const InstanceEntry& instance, bool added);

  // --list: every type with its instances, at once.
  void Snapshot(const std::vector<ListedType>& types);

 private:
  // The type as shown: with the scope it was found in, unless that is the link's own.
  std::string Shown(const TypeKey& key) const;
  std::string ScopeJson(std::size_t scope) const;
  // The start of a --watch JSON line about the type: event, type and scope.
  std::string EventJson(const char* event, const TypeKey& key) const;
  std::string SnapshotJson(const std::vector<ListedType>& types) const;
  std::string SnapshotText(const std::vector<ListedType>& types) const;
  void Emit(const std::string& text);

  const bool json_;
  const bool watch_;
  std::FILE* const out_;
  const std::vector<BrowseScope> scopes_;
};

// The name servers' notices, each once.
void SayUnicastNotices();
// --watch: each limit as it is met, with what it leaves out now.
void SayLimitsMet();
// --list: what the limits leave out at the snapshot, each once.
void SayLeftOut();

}  // namespace quorvel

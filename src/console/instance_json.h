// One resolved instance as both front-ends hand it on: the JSON object of
// --list --json and --watch --json, which the window also puts on the
// clipboard. Everything a peer sent goes through EscapeForTerminal first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/instance_enumerator.h"

namespace quorvel {

// An instance as the enumerator's GetEntry gives it.
struct InstanceEntry {
  std::string host;
  std::uint16_t port = 0;
  std::vector<HostAddress> addresses;
  std::string text;  // the TXT record's bytes
  bool operator==(const InstanceEntry&) const = default;
};

// {"name":..,"host":..,"port":..,"addresses":[{"address":..,"interface":..}],"txt":[..]}
std::string InstanceJson(const std::string& name, const InstanceEntry& instance);

// The interface an address was heard on, by name; its number when the
// interface has gone since; empty when the back-end did not say (or for an
// address of a domain beyond the link); "via 192.0.2.7" for a host asked.
std::string InterfaceText(std::uint32_t index);

// A JSON string literal holding the text (already escaped for the terminal).
std::string JsonString(std::string_view text);

}  // namespace quorvel

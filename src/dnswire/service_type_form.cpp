/*
 * Splits a service type at its first dot and holds the name before it and the protocol after it to
 * the registrable form, ignoring case in the protocol.
 */
#include "dnswire/service_type_form.h"

#include <algorithm>
#include <cctype>

#include "dnswire/dns_name.h"

namespace quorvel::dns {

namespace {

constexpr std::size_t kMaxServiceName = 15;

bool NameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::isalnum(u) != 0 || c == '-');
}

}  // namespace

bool IsRegistrableServiceType(std::string_view type) {
  if (!type.empty() && type.back() == '.') type.remove_suffix(1);
  const std::size_t dot = type.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view name = type.substr(0, dot), protocol = type.substr(dot + 1);
  if (!dns_name::SameName(protocol, "_tcp") && !dns_name::SameName(protocol, "_udp")) return false;
  // The underscore counts towards size(), hence the 1 added to the limit: "_http" has 5 characters
  // and passes, 17 are refused.
  if (name.size() < 2 || name.size() > 1 + kMaxServiceName || name.front() != '_') return false;
  return std::all_of(name.begin() + 1, name.end(), NameCharacter);
}

}  // namespace quorvel::dns

/*
 * Turns what the user named into a BrowseScope, and a scope into workers. DomainScope changes just
 * the domain; HostScope changes just the interface index and the host, so its domain stays
 * "local." and the index is what tells the workers of that host apart. Both give nothing on bad
 * input, and just HostScope says why.
 */
#include "console/browse_scope.h"

#include "dnswire/dns_name.h"
#include "dnswire/dns_types.h"
#include "dnswire/unicast_message.h"
#include "mdnsbackend/asked_hosts.h"
#include "platform/ip_address_text.h"

namespace quorvel {

std::string BrowseScope::MetaQuery() const { return dns::kServicesMetaQueryFront + domain; }

std::string BrowseScope::Label() const {
  if (!host.empty()) return domain + " via " + host;
  return IsLink() ? std::string() : domain;
}

std::optional<BrowseScope> DomainScope(std::string_view domain) {
  // Domain names are compared without regard to case (RFC 1035 section
  // 2.3.3): the user's "Example.Test" is example.test.
  std::string name = unicast::FoldCase(dns_name::WithDot(domain));
  std::vector<std::uint8_t> wire;
  // The bytes in wire are dropped; encoding serves as the test of whether the name is valid. An
  // empty text and the bare root are refused before it.
  if (domain.empty() || name == "." || !unicast::AppendName(wire, name)) return std::nullopt;
  BrowseScope scope;
  scope.domain = std::move(name);
  return scope;
}

std::optional<BrowseScope> HostScope(std::string_view address, std::string& error) {
  const auto ip = platform::ParseIpAddress(address);
  if (!ip) {
    error = "not an IP address: " + std::string(address);
    return std::nullopt;
  }
  const auto index = AskedHostIndex(*ip);
  if (!index) {
    error = "no more hosts can be asked in this run";
    return std::nullopt;
  }
  BrowseScope scope;
  scope.interface_index = *index;
  scope.host = platform::IpAddressText(*ip);
  return scope;
}

std::unique_ptr<tBJBrowse> ServiceBrowserFor(const BrowseScope& scope, WindowHandle handle, std::uint32_t msg) {
  // A host scope is not the link's, so it passes "local." itself; the empty domain is for the link
  // alone.
  return std::make_unique<tBJBrowse>(scope.interface_index, scope.IsLink() ? "" : scope.domain, scope.MetaQuery(),
                                     handle, msg);
}

std::unique_ptr<tBJEnum> InstanceEnumeratorFor(const BrowseScope& scope, const std::string& type, WindowHandle handle,
                                               std::uint32_t msg) {
  return std::make_unique<tBJEnum>(scope.interface_index, scope.IsLink() ? "" : scope.domain, type, bjIPBoth, handle,
                                   msg);
}

}  // namespace quorvel

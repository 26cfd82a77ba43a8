// Where the front-ends browse: the link's own "local." (the default), a
// domain beyond the link over unicast DNS, or one host beyond a router asked
// directly on port 5353, whose services keep their "local." names and come
// with the host's own interface index (mdnsbackend/asked_hosts.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/service_type_browser.h"
#include "browse/instance_enumerator.h"

namespace quorvel {

struct BrowseScope {
  std::uint32_t interface_index = 0;
  std::string domain = "local.";  // with the final dot
  std::string host;               // the asked host's address, or empty
  bool operator==(const BrowseScope&) const = default;

  // The service-type query of the scope: "_services._dns-sd._udp." and the domain.
  std::string MetaQuery() const;
  // How the user is told where something came from: empty for the link's
  // own "local.", "example.test.", "local. via 10.2.0.2".
  std::string Label() const;
  bool IsLink() const { return host.empty() && domain == "local."; }
};

// A domain as the user typed it ("example.test", "Local."), in lower case:
// nothing when it cannot be a domain name. "local" is the link's scope.
std::optional<BrowseScope> DomainScope(std::string_view domain);

// A host by its address; nothing, with the reason in error, when the text is
// no IP address or too many hosts were asked.
std::optional<BrowseScope> HostScope(std::string_view address, std::string& error);

// The workers of a scope. The link's own domain is asked as it always was,
// with no domain given.
std::unique_ptr<tBJBrowse> ServiceBrowserFor(const BrowseScope& scope, WindowHandle handle, std::uint32_t msg);
std::unique_ptr<tBJEnum> InstanceEnumeratorFor(const BrowseScope& scope, const std::string& type, WindowHandle handle,
                                               std::uint32_t msg);

}  // namespace quorvel

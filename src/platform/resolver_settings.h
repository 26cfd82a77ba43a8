// The system's unicast DNS settings: the name servers to ask and the search
// domains. On POSIX systems they come from /etc/resolv.conf (resolv.conf(5)),
// read afresh at every call; on Windows from the adapters' DNS settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"

namespace quorvel::platform {

struct ResolverSettings {
  std::vector<SocketAddress> name_servers;  // port 53
  std::vector<std::string> search_domains;  // with the final dot, in order, each once
};

ResolverSettings SystemResolverSettings();

// The settings a resolv.conf text holds: "nameserver ADDRESS" lines, and the
// last "search" or "domain" line; "#" and ";" begin comments.
ResolverSettings ParseResolvConf(std::string_view text);

}  // namespace quorvel::platform

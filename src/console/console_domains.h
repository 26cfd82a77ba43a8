// The console's --domains: the domains to browse, as the back-end finds them
// (DNSServiceEnumerateDomains): "local." and every domain the name servers
// name for this host's search domains and networks (RFC 6763 section 11).
#pragma once

#include <string>
#include <vector>

namespace quorvel {

struct FoundDomain {
  std::string domain;  // with the final dot
  bool default_domain = false;
};

// Prints the list (text, or JSON with --json) after --wait S seconds at
// most (default 3), or once nothing changed for a second. 0, or 1 when the
// back-end could not start the enumeration, 2 for a bad command line.
int RunDomainsCommand(const std::vector<std::string>& args);

// The list as printed.
std::string DomainsText(const std::vector<FoundDomain>& domains, bool json, int backend);

}  // namespace quorvel

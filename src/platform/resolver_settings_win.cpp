/*
 * Collects DNS servers and suffixes from the adapter list that Windows returns as linked entries
 * inside one buffer. Suffixes pass through AddDomain, which adds the final dot and drops repeats;
 * servers are kept in adapter order. If the list cannot be had, the settings come back empty.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/resolver_settings.h"
#include "platform/socket_address.h"
#include "platform/wide_text_win.h"

namespace quorvel::platform {

namespace {

constexpr std::size_t kMaxNameServers = 16;

std::uint16_t DnsPortInMemory() { return htons(53); }

void AddDomain(ResolverSettings& out, const std::string& name) {
  if (name.empty()) return;
  const std::string domain = name.back() == '.' ? name : name + ".";
  if (std::find(out.search_domains.begin(), out.search_domains.end(), domain) == out.search_domains.end())
    out.search_domains.push_back(domain);
}

}  // namespace

// The DNS servers and suffixes of every adapter that is up.
ResolverSettings SystemResolverSettings() {
  ResolverSettings out;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // A call that finds the buffer too small writes the needed size into size, so the next pass
  // allocates enough; the list may grow in between, hence more than one retry.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    if (a->DnsSuffix != nullptr) AddDomain(out, Narrow(a->DnsSuffix));
    // The limit of 16 counts servers over all adapters together, while suffixes are still taken
    // after it is reached.
    for (auto* d = a->FirstDnsServerAddress; d != nullptr && out.name_servers.size() < kMaxNameServers; d = d->Next) {
      auto server = FromWholeSockaddr(d->Address.lpSockaddr);
      if (!server) continue;
      server->port = DnsPortInMemory();
      out.name_servers.push_back(*server);
    }
  }
  return out;
}

}  // namespace quorvel::platform

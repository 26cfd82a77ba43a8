/*
 * Reads resolv.conf text line by line: the comment is cut off, the first word picks the rule and
 * the words after it are the data. Unknown keywords and addresses that ParseIpAddress refuses are
 * skipped without an error. Name servers add up over the lines to at most 16, whereas a search or
 * domain line starts its list anew.
 */
#include "platform/resolver_settings.h"

#include <algorithm>
#include <sstream>

#include "platform/ip_address_text.h"

namespace quorvel::platform {

namespace {

// Enough for any sane configuration; a huge file is not read to its end.
constexpr std::size_t kMaxNameServers = 16;
constexpr std::size_t kMaxSearchDomains = 16;
constexpr std::size_t kMaxDomainText = 253;

std::string WithDot(const std::string& name) { return !name.empty() && name.back() == '.' ? name : name + "."; }

// Port 53 in network order, as the socket layer holds it.
std::uint16_t DnsPortInMemory() {
  const std::uint8_t bytes[2] = {0, 53};
  std::uint16_t port = 0;
  // Copying the bytes gives the same memory layout on every machine; read as a number on a
  // little-endian one, the port is 13568.
  std::copy(bytes, bytes + 2, reinterpret_cast<std::uint8_t*>(&port));
  return port;
}

}  // namespace

ResolverSettings ParseResolvConf(std::string_view text) {
  ResolverSettings out;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    if (keyword == "nameserver") {
      std::string address;
      if (!(words >> address) || out.name_servers.size() >= kMaxNameServers) continue;
      std::string zone;
      const auto ip = ParseIpAddress(address, &zone);
      if (!ip) continue;
      SocketAddress server{*ip, DnsPortInMemory(), 0};
      // Only a zone made of digits sets the scope. Nine digits reach at most 999999999, which fits
      // 32 bits and keeps stoul from throwing.
      if (!zone.empty() && std::all_of(zone.begin(), zone.end(), [](char c) { return c >= '0' && c <= '9'; }))
        server.scope = static_cast<std::uint32_t>(std::stoul(zone.substr(0, 9)));
      out.name_servers.push_back(server);
    } else if (keyword == "search" || keyword == "domain") {
      // resolv.conf(5): the last of the two lines wins.
      out.search_domains.clear();
      std::string domain;
      while (words >> domain && out.search_domains.size() < kMaxSearchDomains) {
        if (domain.size() > kMaxDomainText || domain == ".") continue;
        // Adding the dot before the search makes "example.org" and "example.org." one entry.
        domain = WithDot(domain);
        if (std::find(out.search_domains.begin(), out.search_domains.end(), domain) == out.search_domains.end())
          out.search_domains.push_back(domain);
      }
    }
  }
  return out;
}

}  // namespace quorvel::platform

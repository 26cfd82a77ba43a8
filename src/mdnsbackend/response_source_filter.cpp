/*
 * Decides by source port and address whether a datagram comes from a directly attached network.
 * The list of networks is cached and read again by age or, at a limited rate, when an address
 * matches none of them.
 */
#include "mdnsbackend/response_source_filter.h"

#include <utility>

#include "dnswire/dns_types.h"

namespace quorvel {

namespace {

using dns::kMdnsPort;
// Interfaces come and go (a cable, a DHCP lease): the list is read again
// after this long, and at most this often when an unknown source shows up.
constexpr std::int64_t kRefreshMs = 30000;
constexpr std::int64_t kMissRefreshMs = 1000;

// Reads the bytes in memory order, so the result is the same on little-endian and big-endian
// machines.
std::uint32_t HostOrder32(std::uint32_t net) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&net);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint16_t HostOrder16(std::uint16_t net) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&net);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace

ResponseSourceFilter::ResponseSourceFilter(NetworkList networks) : list_(std::move(networks)) {}

bool ResponseSourceFilter::Accepts(std::uint32_t ip, std::uint16_t port, std::int64_t now_ms) {
  return HostOrder16(port) == kMdnsPort && OnLinkSource(ip, now_ms);
}

bool ResponseSourceFilter::OnLinkSource(std::uint32_t ip, std::int64_t now_ms) {
  if (!loaded_ || now_ms - loaded_ms_ >= kRefreshMs) Refresh(now_ms);
  const std::uint32_t host_ip = HostOrder32(ip);
  if (OnLink(host_ip)) return true;
  // A miss 400 ms after the last read is final; at 1200 ms the list is read once more, as an
  // interface may have come up since.
  if (now_ms - loaded_ms_ < kMissRefreshMs) return false;
  Refresh(now_ms);
  return OnLink(host_ip);
}

bool ResponseSourceFilter::OnLink(std::uint32_t ip_host_order) const {
  for (const auto& n : networks_) {
    // With a 24-bit mask only the first three octets have to agree.
    if ((ip_host_order & n.mask) == (n.address & n.mask)) return true;
  }
  return false;
}

void ResponseSourceFilter::Refresh(std::int64_t now_ms) {
  networks_ = list_ ? list_() : std::vector<platform::Ipv4Network>{};
  loaded_ms_ = now_ms;
  loaded_ = true;
}

}  // namespace quorvel

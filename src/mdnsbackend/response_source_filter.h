// Which responses the back-end believes: RFC 6762 section 6 and 11 ask a
// querier to ignore responses whose source port is not 5353 and responses
// whose source address is not on a network this host is directly attached to.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/net.h"

namespace quorvel {

class ResponseSourceFilter {
 public:
  using NetworkList = std::function<std::vector<platform::Ipv4Network>()>;

  explicit ResponseSourceFilter(NetworkList networks = platform::AttachedIpv4Networks);

  // ip and port in network order, as the socket gives them.
  bool Accepts(std::uint32_t ip, std::uint16_t port, std::int64_t now_ms);
  // Whether ip (network order) is on a directly attached network: who may
  // get a unicast reply (RFC 6762 section 11).
  bool OnLinkSource(std::uint32_t ip, std::int64_t now_ms);

 private:
  bool OnLink(std::uint32_t ip_host_order) const;
  void Refresh(std::int64_t now_ms);

  NetworkList list_;
  std::vector<platform::Ipv4Network> networks_;
  std::int64_t loaded_ms_ = 0;
  bool loaded_ = false;
};

}  // namespace quorvel

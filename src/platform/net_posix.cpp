#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

bool SetIntOption(SocketHandle s, int level, int name, int value) {
  return setsockopt(s, level, name, &value, sizeof value) == 0;
}

}  // namespace

int LastSocketError() { return errno; }

SocketHandle OpenUdpSocket() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return s < 0 ? kInvalidSocket : s;
}

bool SetReuseAddress(SocketHandle s) { return SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1); }

bool BindAnyAddress(SocketHandle s, std::uint16_t port_host_order) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port_host_order);
  return bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool JoinMulticastGroup(SocketHandle s, std::uint32_t group_host_order) {
  ip_mreq m{};
  m.imr_multiaddr.s_addr = htonl(group_host_order);
  m.imr_interface.s_addr = htonl(INADDR_ANY);
  return setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
}

bool SetMulticastTtl(SocketHandle s, int ttl) { return SetIntOption(s, IPPROTO_IP, IP_MULTICAST_TTL, ttl); }

bool SetMulticastLoop(SocketHandle s, int loop) { return SetIntOption(s, IPPROTO_IP, IP_MULTICAST_LOOP, loop); }

bool SetNonBlocking(SocketHandle s) {
  const int flags = fcntl(s, F_GETFL, 0);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

void CloseSocket(SocketHandle s) {
  if (s != kInvalidSocket) close(s);
}

ReceivedDatagram ReceiveFrom(SocketHandle s, std::uint8_t* buf, std::size_t capacity) {
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  ReceivedDatagram r;
  // Linux cuts an oversized datagram silently; MSG_TRUNC makes recvfrom
  // return its real length so that the caller can tell.
  ssize_t n;
  do {
    n = recvfrom(s, buf, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return r;
  r.length = static_cast<long>(n);
  if (from.sin_family == AF_INET && from_len >= sizeof from) {
    r.ip = from.sin_addr.s_addr;
    r.port = from.sin_port;
  }
  return r;
}

bool SendTo(SocketHandle s, const std::uint8_t* data, std::size_t length, std::uint32_t ip,
            std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = port;
  ssize_t n;
  do {
    n = sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (n < 0 && errno == EINTR);
  return n >= 0;
}

std::vector<Ipv4Network> AttachedIpv4Networks() {
  std::vector<Ipv4Network> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0) continue;
    Ipv4Network n{};
    n.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    n.mask = i->ifa_netmask != nullptr && i->ifa_netmask->sa_family == AF_INET
                 ? ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr)
                 : 0xFFFFFFFFu;
    out.push_back(n);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace quorvel::platform

/*
 * Wraps UDP multicast sockets for both IP families in the socket calls as Linux takes them. A
 * socket is opened, given its options, bound to the any address and joined to groups by interface
 * index, then read with ReceiveFrom and written with SendTo. The setters return false on failure
 * and leave the cause in errno, so LastSocketError has to be read before another call replaces it.
 * ReceiveFrom learns the arrival interface only if SetReceiveArrivalInterface was applied to that
 * socket.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/socket_address.h"

namespace quorvel::platform {

namespace {

int DomainOf(IpFamily family) { return family == IpFamily::kIPv6 ? AF_INET6 : AF_INET; }

bool SetIntOption(SocketHandle s, int level, int name, int value) {
  return setsockopt(s, level, name, &value, sizeof value) == 0;
}

// Index 0 leaves the choice of interface to the system. A leave should name the same group and
// index as the join it undoes.
bool Membership(SocketHandle s, const IpAddress& group, std::uint32_t interface_index, bool join) {
  if (group.family == IpFamily::kIPv6) {
    ipv6_mreq m{};
    std::memcpy(&m.ipv6mr_multiaddr, group.bytes.data(), 16);
    m.ipv6mr_interface = interface_index;
    return setsockopt(s, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &m, sizeof m) == 0;
  }
  // By index, so that an interface is joined whichever of its addresses is
  // first, and one without a route is joined too.
  ip_mreqn m{};
  std::memcpy(&m.imr_multiaddr, group.bytes.data(), 4);
  m.imr_ifindex = static_cast<int>(interface_index);
  return setsockopt(s, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &m, sizeof m) == 0;
}

// The arrival interface from the datagram's control messages.
std::uint32_t ArrivalInterface(msghdr& h) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      // Copied out because the data in a control buffer need not be aligned for the struct.
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      return static_cast<std::uint32_t>(info.ipi_ifindex);
    }
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      return info.ipi6_ifindex;
    }
  }
  // No packet info came with the datagram; 0 is never a valid interface index.
  return 0;
}

}  // namespace

int LastSocketError() { return errno; }

std::string SocketErrorText(int error) { return std::strerror(error); }

// Linux answers ENOBUFS when a socket has reached its limit of IPv4 memberships, and ENOMEM when
// memory for them runs out.
bool MembershipLimitReached(int error) { return error == ENOBUFS || error == ENOMEM; }

SocketHandle OpenUdpSocket(IpFamily family) {
  // Close-on-exec is set in the same call, so a fork and exec on another thread cannot slip in
  // between and inherit the socket.
  const int s = socket(DomainOf(family), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return s < 0 ? kInvalidSocket : s;
}

// To share a port, each of the sockets needs this before its bind.
bool SetReuseAddress(SocketHandle s) { return SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1); }

// Set before the bind, it leaves the same port free for a separate IPv4 socket.
bool SetIpv6Only(SocketHandle s) { return SetIntOption(s, IPPROTO_IPV6, IPV6_V6ONLY, 1); }

bool BindAnyAddress(SocketHandle s, IpFamily family, std::uint16_t port_host_order) {
  SocketAddress any;  // all zero bytes: the any address of either family
  any.ip.family = family;
  // SocketAddress holds the port in network order: 8080 (0x1F90) is stored as the bytes 1F 90.
  any.port = htons(port_host_order);
  sockaddr_storage a;
  const socklen_t length = ToSockaddr(any, a);
  return bind(s, reinterpret_cast<const sockaddr*>(&a), length) == 0;
}

bool JoinMulticastGroup(SocketHandle s, const IpAddress& group, std::uint32_t interface_index) {
  // A membership that outlived its interface going down holds still.
  return Membership(s, group, interface_index, true) || errno == EADDRINUSE;
}

bool LeaveMulticastGroup(SocketHandle s, const IpAddress& group, std::uint32_t interface_index) {
  return Membership(s, group, interface_index, false);
}

// Chooses where outgoing multicast leaves; it does not change which groups are received.
bool SetMulticastInterface(SocketHandle s, IpFamily family, std::uint32_t interface_index) {
  if (family == IpFamily::kIPv6)
    return SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(interface_index));
  ip_mreqn m{};
  m.imr_ifindex = static_cast<int>(interface_index);
  return setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m) == 0;
}

bool SetMulticastHops(SocketHandle s, IpFamily family, int hops) {
  return family == IpFamily::kIPv6 ? SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, hops)
                                   : SetIntOption(s, IPPROTO_IP, IP_MULTICAST_TTL, hops);
}

// On Linux this acts on the sending socket: when off, its multicast is not looped back to
// listeners on this host.
bool SetMulticastLoop(SocketHandle s, IpFamily family, bool on) {
  return family == IpFamily::kIPv6 ? SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on ? 1 : 0)
                                   : SetIntOption(s, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

bool SetReceiveArrivalInterface(SocketHandle s, IpFamily family) {
  return family == IpFamily::kIPv6 ? SetIntOption(s, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1)
                                   : SetIntOption(s, IPPROTO_IP, IP_PKTINFO, 1);
}

// By default Linux also gives a socket bound to the any address multicast for groups that other
// sockets on the host joined. Clearing the option limits it to its own memberships.
bool SetOnlyJoinedGroups(SocketHandle s, IpFamily family) {
#if defined(IP_MULTICAST_ALL) && defined(IPV6_MULTICAST_ALL)
  return family == IpFamily::kIPv6 ? SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0)
                                   : SetIntOption(s, IPPROTO_IP, IP_MULTICAST_ALL, 0);
#elif defined(IP_MULTICAST_ALL)
  // Headers without the IPv6 option: IPv6 reports success with no call made.
  return family == IpFamily::kIPv6 || SetIntOption(s, IPPROTO_IP, IP_MULTICAST_ALL, 0);
#else
  (void)s;
  (void)family;
  return true;
#endif
}

bool SetNonBlocking(SocketHandle s) {
  // The present flags are read first, since F_SETFL replaces the whole set.
  const int flags = fcntl(s, F_GETFL, 0);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

void CloseSocket(SocketHandle s) {
  if (s != kInvalidSocket) close(s);
}

ReceivedDatagram ReceiveFrom(SocketHandle s, std::uint8_t* buf, std::size_t capacity) {
  sockaddr_storage from{};
  iovec part{buf, capacity};
  // Aligned because the CMSG macros read headers in place; there is room for one packet info of
  // each family.
  alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(in6_pktinfo)) + CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr h{};
  h.msg_name = &from;
  h.msg_namelen = sizeof from;
  h.msg_iov = &part;
  h.msg_iovlen = 1;
  h.msg_control = control;
  h.msg_controllen = sizeof control;
  ReceivedDatagram r;
  // Linux cuts an oversized datagram silently; MSG_TRUNC makes recvmsg
  // return its real length so that the caller can tell.
  ssize_t n;
  do {
    n = recvmsg(s, &h, MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  // An empty non-blocking socket ends here too, and the caller gets the result as it was
  // default-constructed.
  if (n < 0) return r;
  // May exceed capacity: a 2000-byte datagram read into 1500 bytes gives 2000, with only 1500
  // written to buf.
  r.length = static_cast<long>(n);
  r.interface_index = ArrivalInterface(h);
  if (const auto sender = FromSockaddr(reinterpret_cast<const sockaddr*>(&from), h.msg_namelen)) r.from = *sender;
  return r;
}

bool SendTo(SocketHandle s, const std::uint8_t* data, std::size_t length, const SocketAddress& to) {
  sockaddr_storage a;
  const socklen_t to_length = ToSockaddr(to, a);
  ssize_t n;
  do {
    n = sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), to_length);
  } while (n < 0 && errno == EINTR);
  // An empty datagram gives 0, which counts as sent.
  return n >= 0;
}

}  // namespace quorvel::platform

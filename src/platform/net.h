// Thin UDP socket layer for the built-in mDNS stack, IPv4 and IPv6. Every
// call reports failure by its result; LastSocketError() then gives the socket
// library's error number (errno, or WSAGetLastError on Windows). Addresses
// and ports crossing this layer are in network byte order unless a name says
// otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ip_address.h"

namespace quorvel::platform {

using SocketHandle = std::int32_t;
constexpr SocketHandle kInvalidSocket = -1;

int LastSocketError();
// An error number of LastSocketError in words ("No buffer space available").
std::string SocketErrorText(int error);
// Whether a refused membership means that this socket holds as many as the
// system allows one socket (Linux: net.ipv4.igmp_max_memberships, 20 by
// default; Windows: 20): another socket can still join.
bool MembershipLimitReached(int error);

SocketHandle OpenUdpSocket(IpFamily family);
bool SetReuseAddress(SocketHandle s);
// An IPv6 socket that leaves IPv4 to a socket of its own.
bool SetIpv6Only(SocketHandle s);
bool BindAnyAddress(SocketHandle s, IpFamily family, std::uint16_t port_host_order);
// Membership of `group` on one interface; the family is the group's.
bool JoinMulticastGroup(SocketHandle s, const IpAddress& group, std::uint32_t interface_index);
bool LeaveMulticastGroup(SocketHandle s, const IpAddress& group, std::uint32_t interface_index);
// The interface that the socket's next multicast datagrams leave by.
bool SetMulticastInterface(SocketHandle s, IpFamily family, std::uint32_t interface_index);
bool SetMulticastHops(SocketHandle s, IpFamily family, int hops);
bool SetMulticastLoop(SocketHandle s, IpFamily family, bool on);
// Each datagram received tells the interface it arrived on.
bool SetReceiveArrivalInterface(SocketHandle s, IpFamily family);
// Multicast datagrams reach the socket only for groups it joined itself on
// the interface they arrived on, not for every group any socket of the host
// joined (where the system delivers those; true where it never does).
bool SetOnlyJoinedGroups(SocketHandle s, IpFamily family);
bool SetNonBlocking(SocketHandle s);
void CloseSocket(SocketHandle s);

struct ReceivedDatagram {
  // The datagram's real length, which may exceed the buffer: the bytes past
  // the buffer are lost. -1: nothing received (nothing waiting, or an error).
  long length = -1;
  SocketAddress from;
  std::uint32_t interface_index = 0;  // where it arrived; 0 when unknown
};

// Receives one datagram without blocking on a non-blocking socket.
ReceivedDatagram ReceiveFrom(SocketHandle s, std::uint8_t* buf, std::size_t capacity);

bool SendTo(SocketHandle s, const std::uint8_t* data, std::size_t length, const SocketAddress& to);

}  // namespace quorvel::platform

// Thin UDP socket layer for the built-in mDNS stack. Every call reports
// failure by its result; LastSocketError() then gives the socket library's
// error number (errno, or WSAGetLastError on Windows). Addresses and ports
// crossing this layer are in network byte order unless a name says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::platform {

using SocketHandle = std::int32_t;
constexpr SocketHandle kInvalidSocket = -1;

int LastSocketError();

SocketHandle OpenUdpSocket();
bool SetReuseAddress(SocketHandle s);
bool BindAnyAddress(SocketHandle s, std::uint16_t port_host_order);
bool JoinMulticastGroup(SocketHandle s, std::uint32_t group_host_order);
bool SetMulticastTtl(SocketHandle s, int ttl);
bool SetMulticastLoop(SocketHandle s, int loop);
bool SetNonBlocking(SocketHandle s);
void CloseSocket(SocketHandle s);

struct ReceivedDatagram {
  // The datagram's real length, which may exceed the buffer: the bytes past
  // the buffer are lost. -1: nothing received (nothing waiting, or an error).
  long length = -1;
  std::uint32_t ip = 0;    // sender, network order
  std::uint16_t port = 0;  // sender, network order
};

// Receives one datagram without blocking on a non-blocking socket.
ReceivedDatagram ReceiveFrom(SocketHandle s, std::uint8_t* buf, std::size_t capacity);

bool SendTo(SocketHandle s, const std::uint8_t* data, std::size_t length, std::uint32_t ip,
            std::uint16_t port);

// An IPv4 network this host is directly attached to; host order.
struct Ipv4Network {
  std::uint32_t address;
  std::uint32_t mask;
};

// The networks of every IPv4 interface that is up (loopback included).
std::vector<Ipv4Network> AttachedIpv4Networks();

}  // namespace quorvel::platform

/*
 * Wraps UDP multicast sockets in Winsock behind the same functions as the POSIX side.
 * OpenUdpSocket makes sure Winsock is started, and the other calls work on the handle it returns.
 * IPv4 interface options are tried first by index and then by the interface's own address, and the
 * first error is put back when no address is found. ReceiveFrom goes through WSARecvMsg, because
 * the arrival interface comes in control messages; SetReceiveArrivalInterface has to switch those
 * on for the socket.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <iphlpapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/socket_address.h"
#include "platform/wide_text_win.h"
#include "platform/winsock_win.h"

namespace quorvel::platform {

namespace {

int DomainOf(IpFamily family) { return family == IpFamily::kIPv6 ? AF_INET6 : AF_INET; }

bool SetIntOption(SocketHandle s, int level, int name, int value) {
  // Winsock reads these options as a 4-byte DWORD, whether the value is a switch, a hop count or
  // an index.
  const DWORD v = static_cast<DWORD>(value);
  return setsockopt(ToSocket(s), level, name, reinterpret_cast<const char*>(&v), sizeof v) == 0;
}

bool SetOption(SocketHandle s, int level, int name, const void* value, int size) {
  return setsockopt(ToSocket(s), level, name, static_cast<const char*>(value), size) == 0;
}

// Winsock reads an IPv4 interface in 0.0.0.0/8 as an interface index.
in_addr IndexForm(std::uint32_t interface_index) {
  in_addr a{};
  a.s_addr = htonl(interface_index);
  return a;
}

// The interface's first IPv4 address: the classic form of naming an
// interface to the IPv4 options, for a socket layer that does not take the
// index form.
bool InterfaceIPv4(std::uint32_t interface_index, in_addr& out) {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  // Starts as an overflow so that the loop runs at least once. Each overflow leaves the needed
  // size in size for the next try, and a third one counts as failure.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return false;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    if (a->IfIndex != interface_index) continue;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (u->Address.lpSockaddr->sa_family != AF_INET) continue;
      // Copied by value, so it outlives the adapter buffer.
      out = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr;
      return true;
    }
  }
  // No adapter has this index, or the one that has it carries no IPv4 address; out is left
  // untouched.
  return false;
}

// IPv6 takes the index directly. IPv4 tries the index form and, whatever the reason for a refusal,
// goes on to the address form, for joins and leaves alike.
bool Membership(SocketHandle s, const IpAddress& group, std::uint32_t interface_index, bool join) {
  if (group.family == IpFamily::kIPv6) {
    ipv6_mreq m{};
    std::memcpy(&m.ipv6mr_multiaddr, group.bytes.data(), 16);
    m.ipv6mr_interface = interface_index;
    return SetOption(s, IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &m, sizeof m);
  }
  ip_mreq m{};
  std::memcpy(&m.imr_multiaddr, group.bytes.data(), 4);
  m.imr_interface = IndexForm(interface_index);
  const int option = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
  if (SetOption(s, IPPROTO_IP, option, &m, sizeof m)) return true;
  // Saved because the adapter lookup may change the thread's last error, which JoinMulticastGroup
  // compares with WSAEADDRINUSE.
  const int refused = WSAGetLastError();
  if (!InterfaceIPv4(interface_index, m.imr_interface)) {
    WSASetLastError(refused);
    return false;
  }
  // When this fails as well, the caller sees the error of this second try.
  return SetOption(s, IPPROTO_IP, option, &m, sizeof m);
}

// WSARecvMsg is an extension that the Winsock library does not export by name, so its address is
// asked of the provider behind the socket. Null means the query failed.
LPFN_WSARECVMSG ReceiveMessageFunction(SOCKET s) {
  LPFN_WSARECVMSG function = nullptr;
  GUID id = WSAID_WSARECVMSG;
  DWORD got = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &got, nullptr,
               nullptr) != 0)
    return nullptr;
  return function;
}

std::uint32_t ArrivalInterface(WSAMSG& h) {
  for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&h); c != nullptr; c = WSA_CMSG_NXTHDR(&h, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      IN_PKTINFO info;
      // Copied out, as on the POSIX side, so that the struct is read from properly aligned memory.
      std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
      return info.ipi_ifindex;
    }
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      IN6_PKTINFO info;
      std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
      return info.ipi6_ifindex;
    }
  }
  // No packet info was attached, as when SetReceiveArrivalInterface was not applied.
  return 0;
}

}  // namespace

int LastSocketError() { return WSAGetLastError(); }

std::string SocketErrorText(int error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast of &text. IGNORE_INSERTS leaves placeholders such as %1 alone, as
  // there are no arguments to fill them.
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code the system has no text for still gives something readable, such as "error 12345".
  std::string out = n > 0 && text != nullptr ? Narrow(text) : "error " + std::to_string(error);
  // The system allocated this text with LocalAlloc, so LocalFree has to release it, after Narrow
  // has read it.
  if (text != nullptr) LocalFree(text);
  // The system's text ends its sentence with a period and a line break.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out;
}

bool MembershipLimitReached(int error) { return error == WSAENOBUFS; }

SocketHandle OpenUdpSocket(IpFamily family) {
  if (!EnsureWinsock()) return kInvalidSocket;
  // The no-inherit flag keeps child processes from holding the socket open, as SOCK_CLOEXEC does
  // on Linux.
  const SOCKET s = WSASocketW(DomainOf(family), SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kInvalidSocket : FromSocket(s);
}

// Has to come before BindAnyAddress if several sockets are to share one port.
bool SetReuseAddress(SocketHandle s) { return SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1); }

bool SetIpv6Only(SocketHandle s) { return SetIntOption(s, IPPROTO_IPV6, IPV6_V6ONLY, 1); }

bool BindAnyAddress(SocketHandle s, IpFamily family, std::uint16_t port_host_order) {
  SocketAddress any;  // all zero bytes: the any address of either family
  any.ip.family = family;
  // The port is kept in network order, so it is swapped here and not again in ToSockaddr's result.
  any.port = htons(port_host_order);
  sockaddr_storage a;
  const socklen_t length = ToSockaddr(any, a);
  return bind(ToSocket(s), reinterpret_cast<const sockaddr*>(&a), length) == 0;
}

bool JoinMulticastGroup(SocketHandle s, const IpAddress& group, std::uint32_t interface_index) {
  // A membership that outlived its interface going down holds still.
  return Membership(s, group, interface_index, true) || WSAGetLastError() == WSAEADDRINUSE;
}

bool LeaveMulticastGroup(SocketHandle s, const IpAddress& group, std::uint32_t interface_index) {
  return Membership(s, group, interface_index, false);
}

bool SetMulticastInterface(SocketHandle s, IpFamily family, std::uint32_t interface_index) {
  if (family == IpFamily::kIPv6)
    return SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(interface_index));
  // IPv4 follows the same two steps as Membership: the index form first, then the interface's
  // address. The IPv6 option above takes the plain index in host order.
  in_addr by_index = IndexForm(interface_index);
  if (SetOption(s, IPPROTO_IP, IP_MULTICAST_IF, &by_index, sizeof by_index)) return true;
  const int refused = WSAGetLastError();
  in_addr by_address{};
  if (!InterfaceIPv4(interface_index, by_address)) {
    // Puts back the refusal of the index form, so that LastSocketError explains the option and not
    // the lookup.
    WSASetLastError(refused);
    return false;
  }
  return SetOption(s, IPPROTO_IP, IP_MULTICAST_IF, &by_address, sizeof by_address);
}

bool SetMulticastHops(SocketHandle s, IpFamily family, int hops) {
  return family == IpFamily::kIPv6 ? SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, hops)
                                   : SetIntOption(s, IPPROTO_IP, IP_MULTICAST_TTL, hops);
}

// Winsock applies the IPv4 option to the receiving socket, where Linux applies it to the sending
// one.
bool SetMulticastLoop(SocketHandle s, IpFamily family, bool on) {
  return family == IpFamily::kIPv6 ? SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on ? 1 : 0)
                                   : SetIntOption(s, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

bool SetReceiveArrivalInterface(SocketHandle s, IpFamily family) {
  // Winsock uses IPV6_PKTINFO itself as the switch for receiving; Linux has IPV6_RECVPKTINFO for
  // that.
  return family == IpFamily::kIPv6 ? SetIntOption(s, IPPROTO_IPV6, IPV6_PKTINFO, 1)
                                   : SetIntOption(s, IPPROTO_IP, IP_PKTINFO, 1);
}

// Winsock hands a socket only the groups it joined itself.
bool SetOnlyJoinedGroups(SocketHandle, IpFamily) { return true; }

bool SetNonBlocking(SocketHandle s) {
  u_long on = 1;
  return ioctlsocket(ToSocket(s), FIONBIO, &on) == 0;
}

void CloseSocket(SocketHandle s) {
  if (s != kInvalidSocket) closesocket(ToSocket(s));
}

ReceivedDatagram ReceiveFrom(SocketHandle s, std::uint8_t* buf, std::size_t capacity) {
  ReceivedDatagram r;
  const SOCKET socket = ToSocket(s);
  // Looked up per socket: the provider behind each socket may differ.
  const LPFN_WSARECVMSG receive = ReceiveMessageFunction(socket);
  // Without the function nothing is read, and the default-constructed result goes back, just as
  // for a failed receive.
  if (receive == nullptr) return r;
  sockaddr_storage from{};
  WSABUF part{static_cast<ULONG>(capacity), reinterpret_cast<char*>(buf)};
  // Aligned for the headers that the WSA_CMSG macros read in place, with room for one packet info
  // of each family.
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN6_PKTINFO)) + WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
  WSAMSG h{};
  h.name = reinterpret_cast<sockaddr*>(&from);
  h.namelen = sizeof from;
  h.lpBuffers = &part;
  h.dwBufferCount = 1;
  h.Control.buf = control;
  h.Control.len = sizeof control;
  DWORD got = 0;
  bool truncated = false;
  if (receive(socket, &h, &got, nullptr, nullptr) != 0) {
    // An oversized datagram arrives cut, with this error; Winsock does not
    // tell its real length, only that it was longer than the buffer.
    if (WSAGetLastError() != WSAEMSGSIZE) return r;
    truncated = true;
  }
  // Catches a cut that is reported by flag on a call that succeeded.
  truncated = truncated || (h.dwFlags & MSG_TRUNC) != 0;
  // One more than the buffer stands for "too long": with a capacity of 1500 a cut datagram gives
  // 1501. A length above capacity thus means truncation on both platforms, but here it is not the
  // real length, and buf holds no more than capacity bytes.
  r.length = truncated ? static_cast<long>(capacity) + 1 : static_cast<long>(got);
  r.interface_index = ArrivalInterface(h);
  // If the sender's address cannot be converted, from keeps its default while the length and
  // interface still stand.
  if (const auto sender = FromSockaddr(reinterpret_cast<const sockaddr*>(&from), static_cast<std::size_t>(h.namelen)))
    r.from = *sender;
  return r;
}

bool SendTo(SocketHandle s, const std::uint8_t* data, std::size_t length, const SocketAddress& to) {
  sockaddr_storage a;
  const socklen_t to_length = ToSockaddr(to, a);
  // Winsock takes the length as an int, so length has to fit in one.
  const int n = sendto(ToSocket(s), reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                       reinterpret_cast<const sockaddr*>(&a), to_length);
  // A datagram goes out whole or not at all, so there is no partial count to check.
  return n != SOCKET_ERROR;
}

}  // namespace quorvel::platform

/*
 * Runs a TCP connection on a non-blocking Winsock socket, with WSAPoll for the waits. Connect,
 * SendAll and ReceiveExact each compute one deadline and retry after WaitFor until they are done,
 * fail or run out of time. Winsock reports errors through WSAGetLastError rather than errno, so
 * WouldBlock must be asked right after the failed call, before another one replaces the code.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "platform/socket_address.h"
#include "platform/tcp_stream.h"
#include "platform/tick_count.h"
#include "platform/winsock_win.h"

namespace quorvel::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(SOCKET s, short events, Clock::time_point deadline) {
  WSAPOLLFD p{s, events, 0};
  const int n = WSAPoll(&p, 1, MsUntil(deadline));
  // WSAPoll sets no error when time runs out, so it is set here for whoever asks for the reason. A
  // negative result keeps the code WSAPoll left.
  if (n == 0) WSASetLastError(WSAETIMEDOUT);
  return n > 0;
}

bool WouldBlock() {
  const int e = WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS || e == WSAEINTR;
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const SocketAddress& to, int timeout_ms) {
  // Winsock must be started before the first socket call, or socket() fails.
  if (!EnsureWinsock()) return nullptr;
  const bool v6 = to.ip.family == IpFamily::kIPv6;
  const SOCKET s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  std::unique_ptr<TcpStream> stream(new TcpStream(FromSocket(s)));
  u_long non_blocking = 1;
  // Switched before connect, which would otherwise block for the system's own time-out instead of
  // timeout_ms.
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) return nullptr;
  sockaddr_storage address;
  const socklen_t size = ToSockaddr(to, address);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), size) == 0) return stream;
  // A non-blocking connect normally stops here with WSAEWOULDBLOCK, which means the attempt is
  // under way.
  if (!WouldBlock()) return nullptr;
  if (!WaitFor(s, POLLWRNORM, deadline)) return nullptr;
  int error = 0;
  int length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return nullptr;
  if (error != 0) {
    // SO_ERROR hands the outcome over as a value; it is put back as the last error so the caller
    // finds it there.
    WSASetLastError(error);
    return nullptr;
  }
  return stream;
}

TcpStream::~TcpStream() { closesocket(ToSocket(s_)); }

bool TcpStream::SendAll(const std::uint8_t* data, std::size_t length, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (length > 0) {
    const int n = send(ToSocket(s_), reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (!WouldBlock() || !WaitFor(ToSocket(s_), POLLWRNORM, deadline)) return false;
  }
  return true;
}

bool TcpStream::ReceiveExact(std::uint8_t* data, std::size_t length, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (length > 0) {
    const int n = recv(ToSocket(s_), reinterpret_cast<char*>(data), static_cast<int>(length), 0);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    // n == 0 is the peer's end of stream and sets no error, so it is tested before WouldBlock
    // could read an old code.
    if (n == 0 || !WouldBlock() || !WaitFor(ToSocket(s_), POLLRDNORM, deadline)) return false;
  }
  return true;
}

}  // namespace quorvel::platform

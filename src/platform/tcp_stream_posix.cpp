/*
 * Runs a TCP connection on a non-blocking socket: Connect, SendAll and ReceiveExact each try the
 * call first and wait in WaitFor only when it cannot go on at once. Each fixes one deadline at its
 * start, so repeated waits share the time given instead of starting it anew. Failures leave their
 * reason in errno, except the peer's orderly close, which sets none.
 */
#include "platform/tcp_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/socket_address.h"
#include "platform/tick_count.h"

namespace quorvel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket to be ready for events before the deadline.
bool WaitFor(SocketHandle s, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{s, events, 0};
    const int n = poll(&p, 1, MsUntil(deadline));
    // Also true when poll reports an error or hang-up; the caller's next socket call then brings
    // out the cause.
    if (n > 0) return true;
    if (n == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    // After a signal the loop polls again with the time that is left, so signals do not lengthen
    // the wait.
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const SocketAddress& to, int timeout_ms) {
  const bool v6 = to.ip.family == IpFamily::kIPv6;
  const int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (s < 0) return nullptr;
  // Owned from here on, so each early return closes the socket.
  std::unique_ptr<TcpStream> stream(new TcpStream(s));
  sockaddr_storage address;
  const socklen_t size = ToSockaddr(to, address);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), size) == 0) return stream;
  if (errno != EINPROGRESS) return nullptr;
  if (!WaitFor(s, POLLOUT, deadline)) return nullptr;
  int error = 0;
  socklen_t length = sizeof error;
  // Writable means the attempt has ended, not that it succeeded; SO_ERROR holds the outcome.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return nullptr;
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  return stream;
}

TcpStream::~TcpStream() { close(s_); }

bool TcpStream::SendAll(const std::uint8_t* data, std::size_t length, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (length > 0) {
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
    // default ends the process.
    const ssize_t n = send(s_, data, length, MSG_NOSIGNAL);
    if (n > 0) {
      // A send may take part of the data: if 600 of 1000 bytes go out, the next round offers the
      // remaining 400.
      data += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!WaitFor(s_, POLLOUT, deadline)) return false;
  }
  return true;
}

bool TcpStream::ReceiveExact(std::uint8_t* data, std::size_t length, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (length > 0) {
    const ssize_t n = recv(s_, data, length, 0);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;  // the peer closed before all came
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!WaitFor(s_, POLLIN, deadline)) return false;
  }
  return true;
}

}  // namespace quorvel::platform

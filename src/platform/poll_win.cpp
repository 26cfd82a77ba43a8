#include <winsock2.h>

#include <system_error>
#include <vector>

#include "platform/poll.h"
#include "platform/winsock_win.h"

namespace quorvel::platform {

namespace {

[[noreturn]] void Refused(const char* what) {
  throw std::system_error(WSAGetLastError(), std::system_category(), what);
}
}  // namespace

WaitResult WaitReadable(const int* fds, bool* ready, std::size_t count, int timeout_ms) {
  // Only the sockets go to WSAPoll: Windows ignores a negative entry, but
  // not every socket layer does, and it refuses a set without a socket.
  std::vector<WSAPOLLFD> set(count);
  std::vector<std::size_t> place(count);
  std::size_t sockets = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ready[i] = false;
    if (fds[i] < 0) continue;
    set[sockets].fd = ToSocket(fds[i]);
    set[sockets].events = POLLRDNORM;
    place[sockets++] = i;
  }
  if (sockets == 0) {
    Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return WaitResult::kTimeout;
  }
  const int result = WSAPoll(set.data(), static_cast<ULONG>(sockets), timeout_ms < 0 ? -1 : timeout_ms);
  if (result == SOCKET_ERROR) return WSAGetLastError() == WSAEINTR ? WaitResult::kTimeout : WaitResult::kFailed;
  if (result == 0) return WaitResult::kTimeout;
  for (std::size_t i = 0; i < sockets; ++i) {
    if (set[i].revents & POLLNVAL) return WaitResult::kFailed;
    ready[place[i]] = (set[i].revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0;
  }
  return WaitResult::kReady;
}

// A UDP socket on the loopback interface connected to itself: a signal is a
// datagram it sends itself, readable until Clear reads every one.
WakeHandle::WakeHandle() {
  if (!EnsureWinsock()) Refused("WSAStartup");
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) Refused("socket");
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  u_long on = 1;
  if (bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
      connect(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 || ioctlsocket(s, FIONBIO, &on) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    throw std::system_error(error, std::system_category(), "loopback wake socket");
  }
  fd_ = FromSocket(s);
}

WakeHandle::~WakeHandle() { closesocket(ToSocket(fd_)); }

void WakeHandle::Signal() {
  const char one = 1;
  // A full receive queue is still readable, which is all a signal means.
  send(ToSocket(fd_), &one, 1, 0);
}

void WakeHandle::Clear() {
  char buffer[64];
  // Bounded: signals sent meanwhile are taken by the next Clear.
  for (int i = 0; i < 4096; ++i) {
    if (recv(ToSocket(fd_), buffer, sizeof buffer, 0) == SOCKET_ERROR) return;
  }
}

}  // namespace quorvel::platform

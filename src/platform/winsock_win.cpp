#include "platform/winsock_win.h"

namespace quorvel::platform {

bool EnsureWinsock() {
  // Never stopped: the process's end releases it.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace quorvel::platform

/*
 * Starts and stops Winsock and reads the host's name and first IPv4 address. gethostname needs a
 * started Winsock, so StartSocketLibrary comes before LocalHostName; the address is picked from
 * what ListInterfaces returns.
 */
#include <winsock2.h>

// windows.h names its own OutputDebugString as a macro.
#undef OutputDebugString

#include <array>
#include <system_error>

#include "platform/debug_output.h"

#include "platform/host_info.h"
#include "platform/net_interfaces.h"

namespace quorvel::platform {

void StartSocketLibrary() {
  WSADATA data{};
  // Every socket then fails and says so; this names the cause.
  if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0)
    OutputDebugString("Winsock 2.2 did not start: " + std::system_category().message(error));
}

void StopSocketLibrary() { WSACleanup(); }

std::string LocalHostName() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), static_cast<int>(name.size() - 1)) != 0) return {};
  return std::string(name.data());
}

std::uint32_t FirstInterfaceIPv4() {
  std::uint32_t loopback = 0;
  for (const NetInterface& n : ListInterfaces()) {
    if (!n.up) continue;
    for (const InterfaceAddress& a : n.addresses) {
      if (a.ip.family != IpFamily::kIPv4) continue;
      const std::uint32_t ip =
          static_cast<std::uint32_t>(a.ip.bytes[0]) << 24 | a.ip.bytes[1] << 16 | a.ip.bytes[2] << 8 | a.ip.bytes[3];
      if (!n.loopback) return ip;
      // A loopback address is held back while the search goes on; if no other kind turns up, the
      // first one is returned, and 0 when there was none.
      if (loopback == 0) loopback = ip;
    }
  }
  return loopback;
}

}  // namespace quorvel::platform

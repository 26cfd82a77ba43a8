/*
 * Takes the name from gethostname and the address from one walk over the getifaddrs list; sockets
 * need no start or stop here.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

#include "platform/host_info.h"

namespace quorvel::platform {

void StartSocketLibrary() {}
void StopSocketLibrary() {}

std::string LocalHostName() {
  std::array<char, 256> name{};
  // One byte less than the array is offered, so the zeroed last byte ends the name.
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return std::string(name.data());
}

std::uint32_t FirstInterfaceIPv4() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  std::uint32_t loopback = 0;
  std::uint32_t found = 0;
  for (const ifaddrs* i = list; i != nullptr && found == 0; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0) continue;
    const auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if ((i->ifa_flags & IFF_LOOPBACK) != 0) {
      if (loopback == 0) loopback = ip;
    } else {
      found = ip;
    }
  }
  freeifaddrs(list);
  return found != 0 ? found : loopback;
}

}  // namespace quorvel::platform

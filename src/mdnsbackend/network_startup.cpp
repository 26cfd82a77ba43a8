/*
 * Starts the socket library before it reads the host name, and looks for an IPv4 address only when
 * that name is not empty.
 */
#include "mdnsbackend/network_startup.h"

#include "platform/host_info.h"

namespace quorvel {

std::string LocalHostName;
std::uint32_t LocalIPv4 = 0;

void NetworkStartup() {
  platform::StartSocketLibrary();
  LocalHostName = platform::LocalHostName();
  LocalIPv4 = LocalHostName.empty() ? 0 : platform::FirstInterfaceIPv4();
}

void NetworkCleanup() {
  platform::StopSocketLibrary();
  LocalHostName.clear();
  LocalIPv4 = 0;
}

}  // namespace quorvel

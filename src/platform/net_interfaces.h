// The host's network interfaces as the built-in stack needs them: which are
// up, which can carry multicast, and their IPv4 and IPv6 addresses with the
// length of the prefix that is on the link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"

namespace quorvel::platform {

struct InterfaceAddress {
  IpAddress ip;
  std::uint8_t prefix_length = 0;
  bool operator==(const InterfaceAddress&) const = default;
};

struct NetInterface {
  std::uint32_t index = 0;
  std::string name;
  bool up = false;         // administratively up and with a carrier
  bool multicast = false;  // can send and receive multicast
  bool loopback = false;
  // Carries a default route, a route through a gateway, or the IPv4
  // multicast route: the system reaches beyond the link, or sends its
  // multicast, by way of it.
  bool routed = false;
  std::vector<InterfaceAddress> addresses;
};

// Every interface, in order of index; empty when the system cannot tell.
std::vector<NetInterface> ListInterfaces();

// The interface's name ("eth0"), or empty for an index the system does not know.
std::string InterfaceName(std::uint32_t index);

// Tells that interfaces or their addresses changed: a descriptor that is
// readable while notices wait (rtnetlink; on Windows a wake socket that the
// system's change callbacks signal). Where the system gives no such notices
// Open returns null, and the owner looks at the interfaces again on a timer.
class InterfaceMonitor {
 public:
  static std::unique_ptr<InterfaceMonitor> Open();
  ~InterfaceMonitor();
  InterfaceMonitor(const InterfaceMonitor&) = delete;
  InterfaceMonitor& operator=(const InterfaceMonitor&) = delete;

  int Fd() const;
  // Reads every notice waiting; true when any came (or some were lost), so
  // that the owner looks at the interfaces again.
  bool Drain();

 private:
  struct Source;  // what the system's notices arrive through
  explicit InterfaceMonitor(std::unique_ptr<Source> source);
  std::unique_ptr<Source> source_;
};

}  // namespace quorvel::platform

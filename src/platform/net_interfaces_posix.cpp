#include "platform/net_interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#endif

namespace quorvel::platform {

namespace {

std::uint8_t PrefixLength(const std::uint8_t* mask, std::size_t bytes) {
  int bits = 0;
  for (std::size_t i = 0; i < bytes; ++i) bits += std::popcount(mask[i]);
  return static_cast<std::uint8_t>(bits);
}

// The address and its prefix, when the entry holds one we use.
bool AddressOf(const ifaddrs& i, InterfaceAddress& out) {
  if (i.ifa_addr == nullptr) return false;
  if (i.ifa_addr->sa_family == AF_INET) {
    out.ip.family = IpFamily::kIPv4;
    std::memcpy(out.ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(i.ifa_addr)->sin_addr, 4);
    out.prefix_length = 32;
    if (i.ifa_netmask != nullptr && i.ifa_netmask->sa_family == AF_INET)
      out.prefix_length = PrefixLength(
          reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(i.ifa_netmask)->sin_addr), 4);
    return true;
  }
  if (i.ifa_addr->sa_family == AF_INET6) {
    out.ip.family = IpFamily::kIPv6;
    std::memcpy(out.ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(i.ifa_addr)->sin6_addr, 16);
    out.prefix_length = 128;
    if (i.ifa_netmask != nullptr && i.ifa_netmask->sa_family == AF_INET6)
      out.prefix_length = PrefixLength(
          reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(i.ifa_netmask)->sin6_addr), 16);
    return true;
  }
  return false;
}

}  // namespace

std::vector<NetInterface> ListInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::map<std::uint32_t, NetInterface> by_index;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_name == nullptr) continue;
    const std::uint32_t index = if_nametoindex(i->ifa_name);
    if (index == 0) continue;
    NetInterface& n = by_index[index];
    n.index = index;
    n.name = i->ifa_name;
    n.up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_RUNNING) != 0;
    n.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
    n.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    InterfaceAddress a;
    if (AddressOf(*i, a) && std::find(n.addresses.begin(), n.addresses.end(), a) == n.addresses.end())
      n.addresses.push_back(a);
  }
  freeifaddrs(list);
  std::vector<NetInterface> out;
  out.reserve(by_index.size());
  for (auto& [index, n] : by_index) out.push_back(std::move(n));
  return out;
}

std::string InterfaceName(std::uint32_t index) {
  char name[IF_NAMESIZE + 1] = {};
  if (index == 0 || if_indextoname(index, name) == nullptr) return {};
  return name;
}

struct InterfaceMonitor::Source {
  explicit Source(int descriptor) : fd(descriptor) {}
  ~Source() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

InterfaceMonitor::InterfaceMonitor(std::unique_ptr<Source> source) : source_(std::move(source)) {}
InterfaceMonitor::~InterfaceMonitor() = default;
int InterfaceMonitor::Fd() const { return source_->fd; }

#if defined(__linux__)

std::unique_ptr<InterfaceMonitor> InterfaceMonitor::Open() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return nullptr;
  auto source = std::make_unique<Source>(fd);
  sockaddr_nl a{};
  a.nl_family = AF_NETLINK;
  a.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return nullptr;
  return std::unique_ptr<InterfaceMonitor>(new InterfaceMonitor(std::move(source)));
}

bool InterfaceMonitor::Drain() {
  bool any = false;
  alignas(nlmsghdr) char buf[8192];
  // Bounded: a flood of notices is read in later passes.
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = recv(source_->fd, buf, sizeof buf, 0);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Notices lost to a full buffer: whatever they said, look again.
    if (n < 0 && errno == ENOBUFS) {
      any = true;
      continue;
    }
    break;
  }
  return any;
}

#else

std::unique_ptr<InterfaceMonitor> InterfaceMonitor::Open() { return nullptr; }
bool InterfaceMonitor::Drain() { return false; }

#endif

}  // namespace quorvel::platform

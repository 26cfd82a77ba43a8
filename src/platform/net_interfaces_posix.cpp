/*
 * Builds the interface list by merging getifaddrs entries under their interface index, then marks
 * the routed ones. On Linux the route marks come from the text tables under /proc/net, and the
 * monitor is a netlink socket subscribed to link and address changes; elsewhere no interface is
 * marked and no monitor opens. The monitor tells that something changed, not what, so its owner
 * calls Drain and then lists the interfaces anew.
 */
#include "platform/net_interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#endif

#include "platform/socket_address.h"

namespace quorvel::platform {

namespace {

std::uint8_t PrefixLength(const std::uint8_t* mask, std::size_t bytes) {
  int bits = 0;
  for (std::size_t i = 0; i < bytes; ++i) bits += std::popcount(mask[i]);
  return static_cast<std::uint8_t>(bits);
}

// The address and its prefix, when the entry holds one we use.
bool AddressOf(const ifaddrs& i, InterfaceAddress& out) {
  const auto address = FromWholeSockaddr(i.ifa_addr);
  if (!address) return false;
  out.ip = address->ip;
  const std::size_t bytes = out.ip.family == IpFamily::kIPv6 ? 16 : 4;
  // The full length, 32 or 128, stands when the entry has no usable mask of the same family.
  out.prefix_length = static_cast<std::uint8_t>(bytes * 8);
  const auto mask = FromWholeSockaddr(i.ifa_netmask);
  if (mask && mask->ip.family == out.ip.family) out.prefix_length = PrefixLength(mask->ip.bytes.data(), bytes);
  return true;
}

#if defined(__linux__)

constexpr unsigned long kRouteGateway = 0x2;  // RTF_GATEWAY
constexpr std::size_t kMaxRouteLines = 100000;

// A whole field in hex; nothing for anything else.
std::optional<unsigned long> Hex(const std::string& field) {
  if (field.empty() || field.size() > 32) return std::nullopt;
  char* end = nullptr;
  const unsigned long v = std::strtoul(field.c_str(), &end, 16);
  // strtoul stops at the first character that is no hex digit, so a field read only in part is
  // refused.
  if (end != field.c_str() + field.size()) return std::nullopt;
  return v;
}

// The four bytes of an IPv4 address as the kernel writes it: its value in
// hex, network order in memory.
std::array<std::uint8_t, 4> Ipv4Bytes(unsigned long value) {
  const auto v = static_cast<std::uint32_t>(value);
  std::array<std::uint8_t, 4> b;
  std::memcpy(b.data(), &v, 4);
  return b;
}

// IPv4 routes: "Iface Destination Gateway Flags RefCnt Use Metric Mask ...".
void AddRoutedV4(std::set<std::string>& routed) {
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // the column names
  // The cap on lines keeps the work bounded on a host with a huge routing table.
  for (std::size_t n = 0; n < kMaxRouteLines && std::getline(in, line); ++n) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    const auto dest = Hex(destination), netmask = Hex(mask), bits = Hex(flags);
    if (!dest || !netmask || !bits) continue;
    const std::array<std::uint8_t, 4> d = Ipv4Bytes(*dest), m = Ipv4Bytes(*netmask);
    const bool by_gateway = (*bits & kRouteGateway) != 0;
    const bool fallback = *dest == 0 && *netmask == 0;
    const bool multicast = (d[0] & 0xF0) == 0xE0 && m[0] >= 0xF0;
    if (by_gateway || fallback || multicast) routed.insert(name);
  }
}

// IPv6 routes: "destination prefix source prefix next-hop metric refcnt use
// flags iface"; every interface holds the multicast prefix, so only a
// default route or one through a gateway counts.
void AddRoutedV6(std::set<std::string>& routed) {
  std::ifstream in("/proc/net/ipv6_route");
  std::string line;
  for (std::size_t n = 0; n < kMaxRouteLines && std::getline(in, line); ++n) {
    std::istringstream fields(line);
    std::string destination, prefix, source, source_prefix, next_hop, metric, refcnt, use, flags, name;
    if (!(fields >> destination >> prefix >> source >> source_prefix >> next_hop >> metric >> refcnt >> use >> flags >>
          name))
      continue;
    const auto length = Hex(prefix), bits = Hex(flags);
    // Linux can list a default entry on lo that rejects packets, which is no way beyond the link.
    if (!length || !bits || name == "lo") continue;
    // Prefix length 0 is the default route.
    if ((*bits & kRouteGateway) != 0 || *length == 0) routed.insert(name);
  }
}

std::set<std::string> RoutedInterfaces() {
  std::set<std::string> routed;
  AddRoutedV4(routed);
  AddRoutedV6(routed);
  return routed;
}

#else

std::set<std::string> RoutedInterfaces() { return {}; }

#endif

}  // namespace

std::vector<NetInterface> ListInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::map<std::uint32_t, NetInterface> by_index;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_name == nullptr) continue;
    const std::uint32_t index = if_nametoindex(i->ifa_name);
    if (index == 0) continue;
    // getifaddrs gives an entry per address, so eth0 with an IPv4 and an IPv6 address appears more
    // than once; the map gathers these, and its key order gives the sorted result.
    NetInterface& n = by_index[index];
    n.index = index;
    n.name = i->ifa_name;
    n.up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_RUNNING) != 0;
    n.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
    n.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    InterfaceAddress a;
    // An entry without a usable IP address still leaves its interface in the list, with no address
    // added.
    if (AddressOf(*i, a) && std::find(n.addresses.begin(), n.addresses.end(), a) == n.addresses.end())
      n.addresses.push_back(a);
  }
  freeifaddrs(list);
  const std::set<std::string> routed = RoutedInterfaces();
  std::vector<NetInterface> out;
  out.reserve(by_index.size());
  for (auto& [index, n] : by_index) {
    n.routed = routed.count(n.name) != 0;
    out.push_back(std::move(n));
  }
  return out;
}

std::string InterfaceName(std::uint32_t index) {
  char name[IF_NAMESIZE + 1] = {};
  if (index == 0 || if_indextoname(index, name) == nullptr) return {};
  return name;
}

// Owns the descriptor and closes it, also when Open gives up after creating it.
struct InterfaceMonitor::Source {
  explicit Source(int descriptor) : fd(descriptor) {}
  ~Source() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

InterfaceMonitor::InterfaceMonitor(std::unique_ptr<Source> source) : source_(std::move(source)) {}
// Defaulted here, where Source is complete, as unique_ptr needs that to delete it.
InterfaceMonitor::~InterfaceMonitor() = default;
int InterfaceMonitor::Fd() const { return source_->fd; }

#if defined(__linux__)

std::unique_ptr<InterfaceMonitor> InterfaceMonitor::Open() {
  // Non-blocking, so that Drain can read until nothing waits.
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return nullptr;
  auto source = std::make_unique<Source>(fd);
  sockaddr_nl a{};
  a.nl_family = AF_NETLINK;
  a.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return nullptr;
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<InterfaceMonitor>(new InterfaceMonitor(std::move(source)));
}

bool InterfaceMonitor::Drain() {
  bool any = false;
  alignas(nlmsghdr) char buf[8192];
  // Bounded: a flood of notices is read in later passes.
  for (int i = 0; i < 64; ++i) {
    // The content is not looked at, so a notice cut to the buffer's size still counts as one.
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
    // Nothing waiting (EAGAIN), or another error, ends the pass.
    break;
  }
  return any;
}

#else

std::unique_ptr<InterfaceMonitor> InterfaceMonitor::Open() { return nullptr; }
bool InterfaceMonitor::Drain() { return false; }

#endif

}  // namespace quorvel::platform

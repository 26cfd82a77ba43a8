/*
 * Reads the machine's network adapters through GetAdaptersAddresses and tells when interfaces or
 * their unicast addresses change. Listing and name lookup share one walk over a freshly fetched
 * adapter buffer, so nothing is cached between calls. The change half registers two system
 * callbacks that only signal a wake socket; its owner waits on Fd(), empties it with Drain() and
 * can then list again. A notice carries no detail of what changed.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

// windows.h names its own OutputDebugString as a macro.
#undef OutputDebugString

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug_output.h"
#include "platform/net_interfaces.h"
#include "platform/poll.h"
#include "platform/socket_address.h"
#include "platform/wide_text_win.h"
#include "platform/winsock_win.h"

namespace quorvel::platform {

namespace {

// Gateways have to be asked for, or FirstGatewayAddress stays null and ListInterfaces finds no
// interface routed.
constexpr ULONG kAdapterFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
// The list can grow between the call that sizes it and the one that fills it.
constexpr int kListAttempts = 4;

// The system's adapter list; empty when it cannot be had.
std::vector<unsigned char> Adapters() {
  // In and out: the room offered, then on overflow the room needed, so the next attempt resizes to
  // that.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    buffer.resize(size);
    const ULONG result = GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr,
                                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    // The records point at one another inside this buffer. Returning it hands over the same heap
    // block, so those links stay valid; a copy would break them.
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

// Windows leaves IfIndex zero on an adapter without IPv4, and then the IPv6 index names it; 0
// means it has neither.
std::uint32_t IndexOf(const IP_ADAPTER_ADDRESSES& a) { return a.IfIndex != 0 ? a.IfIndex : a.Ipv6IfIndex; }

bool AddressOf(const IP_ADAPTER_UNICAST_ADDRESS& u, InterfaceAddress& out) {
  const auto address = FromWholeSockaddr(u.Address.lpSockaddr);
  if (!address) return false;
  out.ip = address->ip;
  const unsigned longest = out.ip.family == IpFamily::kIPv6 ? 128 : 32;
  // A reported 255, which Windows uses for an illegal prefix, becomes 32 for IPv4 and 128 for
  // IPv6.
  out.prefix_length = static_cast<std::uint8_t>(std::min<unsigned>(u.OnLinkPrefixLength, longest));
  return true;
}

// The buffer dies when the walk ends, so a visitor must copy what it wants to keep. A failed fetch
// visits nothing.
template <typename Visit>
void ForEachAdapter(Visit visit) {
  std::vector<unsigned char> buffer = Adapters();
  if (buffer.empty()) return;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) visit(*a);
}

}  // namespace

std::vector<NetInterface> ListInterfaces() {
  std::vector<NetInterface> out;
  ForEachAdapter([&out](const IP_ADAPTER_ADDRESSES& a) {
    NetInterface n;
    n.index = IndexOf(a);
    if (n.index == 0) return;
    n.name = a.FriendlyName != nullptr ? Narrow(a.FriendlyName) : std::string(a.AdapterName);
    n.up = a.OperStatus == IfOperStatusUp;
    n.multicast = (a.Flags & IP_ADAPTER_NO_MULTICAST) == 0;
    n.loopback = a.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    n.routed = a.FirstGatewayAddress != nullptr;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a.FirstUnicastAddress; u != nullptr; u = u->Next) {
      InterfaceAddress address;
      if (AddressOf(*u, address) && std::find(n.addresses.begin(), n.addresses.end(), address) == n.addresses.end())
        n.addresses.push_back(address);
    }
    out.push_back(std::move(n));
  });
  std::sort(out.begin(), out.end(), [](const NetInterface& x, const NetInterface& y) { return x.index < y.index; });
  return out;
}

std::string InterfaceName(std::uint32_t index) {
  std::string name;
  if (index == 0) return name;
  ForEachAdapter([&](const IP_ADAPTER_ADDRESSES& a) {
    // The walk has no early stop, so the empty-name test keeps the first match.
    if (name.empty() && IndexOf(a) == index)
      name = a.FriendlyName != nullptr ? Narrow(a.FriendlyName) : std::string(a.AdapterName);
  });
  return name;
}

// The system calls back on a thread of its own; the callbacks only signal the
// wake socket, which the owner's wait sees readable.
struct InterfaceMonitor::Source {
  WakeHandle wake;
  // Null marks a registration that was not made, so a half-opened Source can be destroyed.
  HANDLE interfaces = nullptr;
  HANDLE addresses = nullptr;
  ~Source() {
    // Returns once no callback runs any more, so the socket outlives them.
    if (interfaces != nullptr) CancelMibChangeNotify2(interfaces);
    if (addresses != nullptr) CancelMibChangeNotify2(addresses);
  }
};

namespace {

void CALLBACK InterfaceChanged(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  static_cast<WakeHandle*>(context)->Signal();
}

void CALLBACK AddressChanged(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
  static_cast<WakeHandle*>(context)->Signal();
}

}  // namespace

InterfaceMonitor::InterfaceMonitor(std::unique_ptr<Source> source) : source_(std::move(source)) {}
InterfaceMonitor::~InterfaceMonitor() = default;
int InterfaceMonitor::Fd() const { return source_->wake.Fd(); }

std::unique_ptr<InterfaceMonitor> InterfaceMonitor::Open() {
  std::unique_ptr<Source> source;
  try {
    source = std::make_unique<Source>();
  } catch (const std::exception& e) {
    // No wake socket: the owner looks again on its timer.
    OutputDebugString(std::string("interface change notices: ") + e.what());
    return nullptr;
  }
  // The callbacks keep the address of wake, which stays fixed while the unique_ptr moves because
  // Source lives on the heap. FALSE asks for no initial notice. If the second registration fails,
  // returning destroys source, which cancels the first.
  if (NotifyIpInterfaceChange(AF_UNSPEC, InterfaceChanged, &source->wake, FALSE, &source->interfaces) != NO_ERROR ||
      NotifyUnicastIpAddressChange(AF_UNSPEC, AddressChanged, &source->wake, FALSE, &source->addresses) != NO_ERROR)
    return nullptr;
  return std::unique_ptr<InterfaceMonitor>(new InterfaceMonitor(std::move(source)));
}

bool InterfaceMonitor::Drain() {
  bool any = false;
  char buffer[64];
  // Bounded: a flood of notices is read in later passes.
  for (int i = 0; i < 4096; ++i) {
    // The socket does not block, so recv fails once the queue is empty. Each signal is a one-byte
    // datagram: three notices take three reads and give one true.
    if (recv(ToSocket(source_->wake.Fd()), buffer, sizeof buffer, 0) == SOCKET_ERROR) break;
    any = true;
  }
  return any;
}

}  // namespace quorvel::platform

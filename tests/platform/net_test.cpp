// The socket, interface and wait layers against the system itself, inside a
// private network namespace whose loopback carries multicast (netns-run). The
// same suites run on Linux and, built for Windows, under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <vector>

#include "dnswire/dns_types.h"
#include "platform/host_info.h"
#include "platform/net.h"
#include "platform/net_interfaces.h"
#include "platform/poll.h"
#include "platform/socket_address.h"

namespace quorvel::platform {
namespace {

// Not the mDNS port: a responder elsewhere in the namespace must not matter.
constexpr std::uint16_t kTestPort = 53530;
// The IPv4 address bytes come first in an array that also has room for sixteen IPv6 bytes. This is
// the real mDNS group, so kTestPort alone keeps other traffic for the group out of these tests.
constexpr IpAddress kGroup{IpFamily::kIPv4, {224, 0, 0, 251}};
constexpr IpAddress kLoopback{IpFamily::kIPv4, {127, 0, 0, 1}};

// GoogleTest calls SetUp before the first test and TearDown after the last, so no test or
// GroupSocket has to start the socket library itself.
class SocketLibrary : public ::testing::Environment {
 public:
  void SetUp() override { StartSocketLibrary(); }
  void TearDown() override { StopSocketLibrary(); }
};
// GoogleTest takes ownership of the environment and deletes it. The variable exists so that the
// registration runs during static initialization, before the tests start.
const auto* const kSocketLibrary = ::testing::AddGlobalTestEnvironment(new SocketLibrary);

// Gives the first loopback in the listing, or a default NetInterface when there is none; the first
// test treats index 0 as "not found".
NetInterface Loopback() {
  for (const NetInterface& n : ListInterfaces())
    if (n.loopback) return n;
  return {};
}

// A socket set up as the built-in stack sets up its own.
class GroupSocket {
 public:
  explicit GroupSocket(std::uint32_t link) : fd_(OpenUdpSocket(IpFamily::kIPv4)) {
    // The chain stops at the first step that fails, so later steps cannot hide its error. Address
    // reuse has to come before the bind, because two of these sockets share kTestPort in one test.
    ok_ = fd_ != kInvalidSocket && SetReuseAddress(fd_) && BindAnyAddress(fd_, IpFamily::kIPv4, kTestPort) &&
          SetMulticastLoop(fd_, IpFamily::kIPv4, true) && SetMulticastHops(fd_, IpFamily::kIPv4, 255) &&
          SetReceiveArrivalInterface(fd_, IpFamily::kIPv4) && SetOnlyJoinedGroups(fd_, IpFamily::kIPv4) &&
          SetNonBlocking(fd_) && JoinMulticastGroup(fd_, kGroup, link) &&
          SetMulticastInterface(fd_, IpFamily::kIPv4, link);
    // Read at once, since a later socket call could replace the last error.
    if (!ok_) error_ = LastSocketError();
  }
  ~GroupSocket() { CloseSocket(fd_); }
  SocketHandle fd() const { return fd_; }
  bool ok() const { return ok_; }
  int error() const { return error_; }

  // The next datagram, waiting at most a second for it.
  ReceivedDatagram Next(std::uint8_t* buf, std::size_t capacity) {
    const int fds[1] = {fd_};
    bool ready[1] = {};
    // Waiting first is needed because the socket does not block: a direct read could run before
    // the datagram has arrived. A timeout or a failed wait gives a default datagram.
    if (WaitReadable(fds, ready, 1, 1000) != WaitResult::kReady) return {};
    return ReceiveFrom(fd_, buf, capacity);
  }

 private:
  SocketHandle fd_;
  bool ok_ = false;
  int error_ = 0;
};

TEST(NetInterfaces, LoopbackIsListedUpWithItsAddressAndName) {
  const NetInterface lo = Loopback();
  ASSERT_NE(lo.index, 0u) << "no loopback interface listed";
  EXPECT_TRUE(lo.up);
  EXPECT_TRUE(lo.multicast);
  EXPECT_FALSE(lo.name.empty());
  EXPECT_EQ(InterfaceName(lo.index), lo.name);
  const auto v4 = std::find_if(lo.addresses.begin(), lo.addresses.end(),
                               [](const InterfaceAddress& a) { return a.ip == kLoopback; });
  ASSERT_NE(v4, lo.addresses.end());
  EXPECT_EQ(v4->prefix_length, 8);
}

TEST(NetInterfaces, UnknownIndexHasNoName) {
  EXPECT_EQ(InterfaceName(0), "");
  EXPECT_EQ(InterfaceName(0x7FFF'FFF0u), "");
}

// The expected number is in host order: 0x7F, 0x00, 0x00, 0x01 is 127.0.0.1.
TEST(NetInterfaces, HostAddressIsTheLoopbackWhenNothingElseIsUp) {
  // The namespace holds loopback alone.
  EXPECT_EQ(FirstInterfaceIPv4(), 0x7F00'0001u);
}

TEST(SocketAddressForm, BothFamiliesGoThereAndBackWithPortAndScope) {
  // Ports are held in network order on both sides of the conversion. The link-local IPv6 case
  // carries scope 3, so a conversion that drops the scope fails here.
  const SocketAddress cases[] = {
      {kLoopback, dns::ToNetwork16(kTestPort), 0},
      {IpAddress{IpFamily::kIPv6, {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}, dns::ToNetwork16(5353), 3},
  };
  for (const SocketAddress& address : cases) {
    // Left uninitialized, so ToSockaddr itself must set whatever FromSockaddr reads.
    sockaddr_storage system;
    const socklen_t length = ToSockaddr(address, system);
    const auto back = FromSockaddr(reinterpret_cast<const sockaddr*>(&system), static_cast<std::size_t>(length));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ip, address.ip);
    EXPECT_EQ(back->port, address.port);
    EXPECT_EQ(back->scope, address.scope);
    // One byte less than the length ToSockaddr returned must already be refused, for both
    // families.
    EXPECT_FALSE(FromSockaddr(reinterpret_cast<const sockaddr*>(&system), static_cast<std::size_t>(length) - 1))
        << "a structure cut short is no address";
  }
  // The size is ample here, so the refusal has to come from the family.
  sockaddr_storage other{};
  other.ss_family = AF_UNSPEC;
  EXPECT_FALSE(FromSockaddr(reinterpret_cast<const sockaddr*>(&other), sizeof other));
  EXPECT_FALSE(FromWholeSockaddr(nullptr));
}

TEST(GroupSockets, EveryJoinedSocketHearsTheGroupWithItsArrivalInterface) {
  const std::uint32_t link = Loopback().index;
  GroupSocket a(link);
  GroupSocket b(link);
  ASSERT_TRUE(a.ok()) << "set-up failed: " << a.error();
  ASSERT_TRUE(b.ok()) << "set-up failed: " << b.error();
  const std::array<std::uint8_t, 5> hello{'h', 'e', 'l', 'l', 'o'};
  // One send must reach both sockets. The sender hears its own datagram too, because multicast
  // loop is switched on in the constructor.
  ASSERT_TRUE(SendTo(a.fd(), hello.data(), hello.size(), SocketAddress{kGroup, dns::ToNetwork16(kTestPort), 0}));
  for (GroupSocket* s : {&a, &b}) {
    std::array<std::uint8_t, 64> buf{};
    const ReceivedDatagram d = s->Next(buf.data(), buf.size());
    ASSERT_EQ(d.length, 5);
    EXPECT_TRUE(std::equal(hello.begin(), hello.end(), buf.begin()));
    EXPECT_EQ(d.interface_index, link);
    // The sender's address is the system's choice (Linux sends from 0.0.0.0
    // over a loopback route without a source); its port is ours.
    EXPECT_EQ(d.from.ip.family, IpFamily::kIPv4);
    EXPECT_EQ(d.from.port, dns::ToNetwork16(kTestPort));
  }
}

TEST(GroupSockets, AnOversizedDatagramSaysItWasLongerThanTheBuffer) {
  GroupSocket s(Loopback().index);
  ASSERT_TRUE(s.ok()) << "set-up failed: " << s.error();
  // 100 bytes go into a buffer of 40. The check asks for a length above 40 and not for exactly
  // 100, so a plain 40, which would look like a complete datagram, fails.
  const std::vector<std::uint8_t> big(100, 0x55);
  ASSERT_TRUE(SendTo(s.fd(), big.data(), big.size(), SocketAddress{kGroup, dns::ToNetwork16(kTestPort), 0}));
  std::array<std::uint8_t, 40> buf{};
  EXPECT_GT(s.Next(buf.data(), buf.size()).length, 40);
}

TEST(GroupSockets, NothingWaitingReceivesNothing) {
  GroupSocket s(Loopback().index);
  ASSERT_TRUE(s.ok());
  std::array<std::uint8_t, 16> buf{};
  // Calls ReceiveFrom without the wait in Next. The socket is non-blocking, so it returns at once,
  // and -1 stays distinct from an empty datagram of length 0.
  EXPECT_EQ(ReceiveFrom(s.fd(), buf.data(), buf.size()).length, -1);
}

TEST(WakeHandle, ReadableFromSignalUntilOneClearEndsEverySignal) {
  WakeHandle wake;
  // The -1 entry stands for an unused slot: it must neither fail the wait nor be marked ready.
  const int fds[2] = {-1, wake.Fd()};
  bool ready[2] = {};
  EXPECT_EQ(WaitReadable(fds, ready, 2, 0), WaitResult::kTimeout);
  wake.Signal();
  wake.Signal();
  ASSERT_EQ(WaitReadable(fds, ready, 2, 1000), WaitResult::kReady);
  EXPECT_FALSE(ready[0]);
  EXPECT_TRUE(ready[1]);
  // Two signals came before this single clear, so signals must not be counted one by one.
  wake.Clear();
  EXPECT_EQ(WaitReadable(fds, ready, 2, 0), WaitResult::kTimeout);
}

// The browse loop waits on every operation's descriptor when the back-end
// has no shared connection: any number of them.
TEST(WaitReadable, ManyDescriptorsAreWaitedOnTogether) {
  // Held by pointer so that growing the vector leaves each WakeHandle, and the descriptor already
  // copied into fds, in place.
  std::vector<std::unique_ptr<WakeHandle>> handles;
  std::vector<int> fds;
  for (int i = 0; i < 40; ++i) {
    handles.push_back(std::make_unique<WakeHandle>());
    fds.push_back(handles.back()->Fd());
  }
  handles[33]->Signal();
  // std::vector<bool> packs its bits and has no bool array to pass. The flags start uninitialized,
  // so WaitReadable must write all forty, which the loop below checks.
  std::unique_ptr<bool[]> ready(new bool[fds.size()]);
  ASSERT_EQ(WaitReadable(fds.data(), ready.get(), fds.size(), 1000), WaitResult::kReady);
  for (std::size_t i = 0; i < fds.size(); ++i) EXPECT_EQ(ready[i], i == 33) << i;
}

}  // namespace
}  // namespace quorvel::platform

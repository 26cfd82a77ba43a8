/*
 * Checks which source addresses and ports the filter accepts, against a made-up list of attached
 * networks. The list reaches the filter through a callback that counts its reads, so a test can
 * tell a fresh read from a remembered list. The last argument of Accepts is the time, set by hand.
 */
#include "mdnsbackend/response_source_filter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::uint32_t Ip(const char* dotted) { return inet_addr(dotted); }
std::uint16_t Port(std::uint16_t p) { return htons(p); }

// The callback holds a pointer to this object, so it must outlive the filter and stay in place.
struct FakeNetworks {
  std::vector<platform::Ipv4Network> list;
  int reads = 0;
  ResponseSourceFilter::NetworkList Source() {
    return [this] {
      ++reads;
      return list;
    };
  }
};

TEST(ResponseSourceFilter, AcceptsOnlyPort5353FromAnAttachedNetwork) {
  FakeNetworks n{{{0xC0A80105, 0xFFFFFF00}, {0x7F000001, 0xFF000000}}};
  ResponseSourceFilter f(n.Source());
  struct {
    const char* ip;
    std::uint16_t port;
    bool accepted;
  } cases[] = {
      {"192.168.1.77", 5353, true},  {"192.168.1.77", 5354, false}, {"192.168.1.77", 53, false},
      {"127.0.0.1", 5353, true},     {"192.168.2.1", 5353, false},  {"8.8.8.8", 5353, false},
      {"0.0.0.0", 5353, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.Accepts(Ip(c.ip), Port(c.port), 0), c.accepted) << c.ip << ":" << c.port;
  }
}

TEST(ResponseSourceFilter, NewlyAttachedNetworkIsLearnedWithoutRereadingPerDatagram) {
  FakeNetworks n{{{0x7F000001, 0xFF000000}}};
  ResponseSourceFilter f(n.Source());
  EXPECT_FALSE(f.Accepts(Ip("10.1.2.3"), Port(5353), 0));
  const int after_first = n.reads;
  for (int i = 0; i < 100; ++i) f.Accepts(Ip("10.1.2.3"), Port(5353), 10);
  EXPECT_EQ(n.reads, after_first) << "a flood of foreign sources must not reread the interfaces";
  n.list.push_back({0x0A000001, 0xFF000000});
  EXPECT_TRUE(f.Accepts(Ip("10.1.2.3"), Port(5353), 5000));
}

TEST(ResponseSourceFilter, NoInterfacesAcceptsNothing) {
  FakeNetworks n;
  ResponseSourceFilter f(n.Source());
  EXPECT_FALSE(f.Accepts(Ip("127.0.0.1"), Port(5353), 0));
}

}  // namespace
}  // namespace quorvel

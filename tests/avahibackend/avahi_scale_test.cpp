// Many instances through the back-end switch and the browsing workers, over
// the process's one connection to avahi-daemon: 300 instances of six types
// all listed with one bus connection; and every instance listed when the
// daemon allows a client fewer objects than the resolves ask for at once.
// The publisher is python3-zeroconf on the far side of a veth pair.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "avahi_test_support.h"
#include "avahibackend/avahi_connection.h"
#include "browse/instance_enumerator.h"
#include "browse/operation_failure.h"
#include "startup/dns_sd.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;

constexpr int kTypes = 6;

// Instances listed with an address, across every enumerator.
class Listed {
 public:
  TcbEnumAdd Add() {
    return [this](tBJEnum*, const std::string& name, const std::string&, const std::vector<HostAddress>& addresses,
                  std::uint16_t) {
      std::lock_guard lock(mutex_);
      if (!addresses.empty()) names_.insert(name);
      changed_.notify_all();
    };
  }
  bool WaitFor(std::size_t count, int* peak_sockets) {
    std::unique_lock lock(mutex_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);  // a hang guard
    while (names_.size() < count) {
      *peak_sockets = std::max(*peak_sockets, SocketCount());
      if (changed_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= end) {
        return false;
      }
    }
    return true;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return names_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> names_;
};

// Publishes `count` instances over `types` types from one far host.
std::unique_ptr<PeerProcess> SpreadPublisher(int count, int types) {
  auto peer = FarPeer({SourceDir() + "/bench/zeroconf_spread.py", std::to_string(count), std::to_string(types),
                       "spread.local.", kFarAddress, kFarAddress});
  if (peer->ReadLine(std::chrono::seconds(120)) != "ready") return nullptr;
  return peer;
}

std::vector<std::unique_ptr<tBJEnum>> EnumerateAll(int types, Listed& listed) {
  std::vector<std::unique_ptr<tBJEnum>> enumerators;
  for (int t = 0; t < types; ++t) {
    enumerators.push_back(std::make_unique<tBJEnum>(0, "local.", "_qrace" + std::to_string(t) + "._tcp", bjIPBoth,
                                                    listed.Add(), TcbEnumRemove()));
  }
  return enumerators;
}

class AvahiScale : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseBackEnd();
    EXPECT_FALSE(avahi::Connection::Exists());
    EXPECT_EQ(SocketCount(), 0) << "a socket outlived the back-end";
  }
};

TEST_F(AvahiScale, ThreeHundredInstancesOfSixTypesAreAllListedOverOneBusConnection) {
  Daemon daemon(SourceDir() + "/tests/avahibackend/services");
  ASSERT_TRUE(daemon.Start());
  auto peer = SpreadPublisher(300, kTypes);
  ASSERT_NE(peer, nullptr);
  unsetenv("QUORVEL_DNSSD_LIBRARY");
  // The default mode finds avahi's client library and its daemon answering.
  ASSERT_EQ(SelectBackEnd(0), kPlatformLibrary);
  ASSERT_EQ(DNSServiceBrowse, &AvahiServiceBrowse);
  Listed listed;
  int peak_sockets = 0;
  {
    auto enumerators = EnumerateAll(kTypes, listed);
    EXPECT_TRUE(listed.WaitFor(300, &peak_sockets)) << listed.Count() << " of 300 listed";
    // Every resolver now holds its two address queries.
    EXPECT_EQ(SocketCount(), 1) << "one bus connection";
  }
  EXPECT_EQ(peak_sockets, 1);
  std::printf("300 instances, %d types: %zu listed, at most %d socket(s)\n", kTypes, listed.Count(), peak_sockets);
}

// The daemon's objects-per-client limit is below what the resolves ask for
// at once: what it refuses for that limit waits for a free object instead of
// failing the start (which the workers would only ask again seconds later).
TEST_F(AvahiScale, ADaemonAllowingFewObjectsStillListsEveryInstance) {
  ResetOperationFailures();
  Daemon daemon(SourceDir() + "/tests/avahibackend/services", "objects-per-client-max=12");
  ASSERT_TRUE(daemon.Start());
  auto peer = SpreadPublisher(40, 2);
  ASSERT_NE(peer, nullptr);
  unsetenv("QUORVEL_DNSSD_LIBRARY");
  ASSERT_EQ(SelectBackEnd(3), kPlatformLibrary);
  Listed listed;
  int peak_sockets = 0;
  {
    auto enumerators = EnumerateAll(2, listed);
    EXPECT_TRUE(listed.WaitFor(40, &peak_sockets)) << listed.Count() << " of 40 listed";
  }
  EXPECT_FALSE(TakeOperationFailure().has_value()) << "a start failed for the daemon's limit";
}

}  // namespace
}  // namespace quorvel

// The daemon going away under running operations: a restart is met by a new
// connection (AVAHI_CLIENT_NO_FAIL) and browsing resumes, keeping what stayed,
// dropping what went while nobody listened and adding what came; a daemon
// that stays away leaves one line on standard error, starts fail, and its
// items go. Peers are python3-zeroconf on the far side of a veth pair.
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "avahi_test_support.h"
#include "avahibackend/avahi_connection.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;
using Clock = std::chrono::steady_clock;

// Standard error goes to a file while the test runs.
class CapturedStderr {
 public:
  CapturedStderr() : path_("/tmp/quorvel-avahi-stderr-" + std::to_string(getpid())) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedStderr() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::remove(path_.c_str());
  }
  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

class AvahiRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadAvahiBackEnd()) << "avahi's client library is not installed";
    ASSERT_TRUE(daemon_.Start()) << "avahi-daemon did not start";
  }
  void TearDown() override {
    EXPECT_FALSE(avahi::Connection::Exists());
    UnloadAvahiBackEnd();
  }

  Daemon daemon_{SourceDir() + "/tests/avahibackend/services"};
};

std::size_t Seen(const Collector<BrowseEvent>& got, const std::string& name, DNSServiceFlags flags) {
  return got.Count([&](const BrowseEvent& e) { return e.name == name && e.flags == flags; });
}

// The daemon alone restarts (the bus stays), or the bus goes with it.
class AvahiRestartOf : public AvahiRestart, public ::testing::WithParamInterface<bool> {
 protected:
  bool StopIt() {
    if (!GetParam()) return daemon_.StopDaemonOnly();
    daemon_.Stop();
    return true;
  }
  bool StartIt() { return GetParam() ? daemon_.Start() : daemon_.StartDaemonOnly(); }
};

TEST_P(AvahiRestartOf, ARestartedDaemonIsMetAgainAndBrowsingResumes) {
  CapturedStderr captured;
  auto stays = FarPublisher(PublisherSpec({ServiceSpec("_qrestart._tcp.local.", "Stays", 1)}));
  auto leaves = FarPublisher(PublisherSpec({ServiceSpec("_qrestart._tcp.local.", "Leaves", 2, "{}", "lhost.local.")}));
  ASSERT_TRUE(stays && leaves) << "the zeroconf publishers did not start";
  Collector<BrowseEvent> got;
  Operation op;
  ASSERT_EQ(AvahiServiceBrowse(&op.ref, 0, 0, "_qrestart._tcp", "", OnBrowse, &got), 0);
  ASSERT_TRUE(PumpUntil(
      {op.ref}, [&] { return Seen(got, "Stays", kDNSServiceFlagsAdd) && Seen(got, "Leaves", kDNSServiceFlagsAdd); }));

  ASSERT_TRUE(StopIt());
  // While it is away a start is taken and waits for it (the front-ends say
  // nothing but the one line), and nothing is taken back yet.
  Collector<BrowseEvent> later;
  Operation waiting;
  EXPECT_EQ(AvahiServiceBrowse(&waiting.ref, 0, 0, "_qrestart._tcp", "", OnBrowse, &later), 0);
  ASSERT_TRUE(leaves->Send("goodbye"));
  ASSERT_EQ(leaves->ReadLine(), "gone");
  auto arrives =
      FarPublisher(PublisherSpec({ServiceSpec("_qrestart._tcp.local.", "Arrives", 3, "{}", "ahost.local.")}));
  ASSERT_NE(arrives, nullptr);
  PumpUntil(
      {op.ref}, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Seen(got, "Stays", 0), 0u);

  ASSERT_TRUE(StartIt());
  const auto back = Clock::now();
  ASSERT_TRUE(PumpUntil({op.ref, waiting.ref}, [&] {
    return Seen(got, "Arrives", kDNSServiceFlagsAdd) && Seen(got, "Leaves", 0) &&
           Seen(later, "Arrives", kDNSServiceFlagsAdd) && Seen(later, "Stays", kDNSServiceFlagsAdd);
  })) << "browsing did not resume";
  std::printf("resumed %.2f s after the daemon's return\n", std::chrono::duration<double>(Clock::now() - back).count());
  EXPECT_EQ(Seen(got, "Stays", 0), 0u) << "what stayed must not go";
  EXPECT_EQ(Seen(got, "Stays", kDNSServiceFlagsAdd), 1u) << "what stayed must not appear twice";
  EXPECT_EQ(captured.Text(), "avahi-daemon went away; browsing resumes when it is back\n");
}

INSTANTIATE_TEST_SUITE_P(Restarts, AvahiRestartOf, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "BusToo" : "DaemonAlone");
                         });

TEST_F(AvahiRestart, ADaemonThatStaysAwayTakesItsItemsAndReleasesDoNotHang) {
  auto peer = FarPublisher(PublisherSpec({ServiceSpec("_qaway._tcp.local.", "Away", 1)}));
  ASSERT_NE(peer, nullptr);
  Collector<BrowseEvent> got;
  Collector<RecordEvent> address;
  Operation browse, query;
  ASSERT_EQ(AvahiServiceBrowse(&browse.ref, 0, 0, "_qaway._tcp", "", OnBrowse, &got), 0);
  ASSERT_EQ(AvahiServiceQueryRecord(&query.ref, 0, 0, "zchost.local", 1, 1, OnRecord, &address), 0);
  ASSERT_TRUE(PumpUntil({browse.ref, query.ref},
                        [&] { return Seen(got, "Away", kDNSServiceFlagsAdd) && !address.Events().empty(); }));
  {
    CapturedStderr captured;
    daemon_.Stop();
    ASSERT_TRUE(PumpUntil({browse.ref, query.ref}, [&] {
      return Seen(got, "Away", 0) && address.Any([](const RecordEvent& e) { return e.ttl == 0; });
    })) << "the items of a daemon that stays away were kept";
    EXPECT_EQ(captured.Text(), "avahi-daemon went away; browsing resumes when it is back\n");
  }
  // Released while the daemon is away: nothing waits for it (a hang here
  // meets the test's time-out).
  browse.Release();
  query.Release();

  ASSERT_TRUE(daemon_.Start());
  Operation again;
  ASSERT_EQ(AvahiServiceBrowse(&again.ref, 0, 0, "_qaway._tcp", "", OnBrowse, &got), 0);
  ASSERT_TRUE(PumpUntil({again.ref}, [&] { return Seen(got, "Away", kDNSServiceFlagsAdd) == 2; }));
}

}  // namespace
}  // namespace quorvel

// The back-end switch against the installed platform libraries, inside the
// test's own network and mount namespaces with a private system bus and
// avahi-daemon: avahi's client library while its daemon answers, avahi's
// compatibility libdns_sd.so.1 bound by the 25 names only where the client
// library is missing, and the built-in stack in modes 0 to 2 once no daemon
// answers, while mode 3 keeps the library (its starts fail, so the front-end
// says why).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "avahibackend/avahi_test_support.h"
#include "startup/dns_sd.h"
#include "slot_checks.h"

namespace quorvel {
namespace {

using testing::Daemon;
using testing::SourceDir;

constexpr const char* kCompatibility = "libdns_sd.so.1";
constexpr const char* kClient = "libavahi-client.so.3";

bool IsLoaded(const char* file) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

bool AvahiSlots() {
  return DNSServiceRefSockFD == &AvahiServiceRefSockFD && DNSServiceProcessResult == &AvahiServiceProcessResult &&
         DNSServiceRefDeallocate == &AvahiServiceRefDeallocate && DNSServiceRegister == &AvahiServiceRegister &&
         DNSServiceBrowse == &AvahiServiceBrowse && DNSServiceResolve == &AvahiServiceResolve &&
         DNSServiceQueryRecord == &AvahiServiceQueryRecord;
}

void QUORVEL_DNSSD_API NoReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType, const char*,
                               const char*, const char*, void*) {}

class InstalledLibraries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new Daemon(SourceDir() + "/tests/avahibackend/services");
    up_ = daemon_->Start();
  }
  static void TearDownTestSuite() { delete daemon_; }
  void SetUp() override {
    ASSERT_TRUE(up_) << "avahi-daemon did not start";
    unsetenv("QUORVEL_DNSSD_LIBRARY");
    unsetenv("QUORVEL_AVAHI_CLIENT_LIBRARY");
    ReleaseBackEnd();
  }
  void TearDown() override {
    ReleaseBackEnd();
    unsetenv("QUORVEL_DNSSD_LIBRARY");
    unsetenv("QUORVEL_AVAHI_CLIENT_LIBRARY");
  }

  static Daemon* daemon_;
  static bool up_;
};
Daemon* InstalledLibraries::daemon_ = nullptr;
bool InstalledLibraries::up_ = false;

// The tests run in this order: the daemon answers until the last two.

TEST_F(InstalledLibraries, BuiltInFirstLoadsNoLibrary) {
  ASSERT_FALSE(IsLoaded(kClient));
  EXPECT_EQ(SelectBackEnd(2), kBuiltInStack);
  EXPECT_FALSE(IsLoaded(kClient));
  EXPECT_FALSE(IsLoaded(kCompatibility));
}

TEST_F(InstalledLibraries, TheDefaultModeBindsAvahisClientLibraryWhileItsDaemonAnswers) {
  EXPECT_EQ(SelectBackEnd(0), kPlatformLibrary);
  EXPECT_TRUE(AvahiSlots());
  EXPECT_TRUE(PlatformLibraryAnswers());
  // The compatibility library would open a bus connection per operation.
  EXPECT_FALSE(IsLoaded(kCompatibility));
}

TEST_F(InstalledLibraries, WithoutTheClientLibraryTheCompatibilityLibraryIsBoundByTheTwentyFiveNames) {
  setenv("QUORVEL_AVAHI_CLIENT_LIBRARY", "/nonexistent/quorvel/libavahi-client.so.3", 1);
  EXPECT_EQ(SelectBackEnd(0), kPlatformLibrary);
  ExpectSlotsPointInto(kCompatibility);
  EXPECT_TRUE(PlatformLibraryAnswers());
}

TEST_F(InstalledLibraries, SwitchesBetweenLibraryAndBuiltIn) {
  EXPECT_EQ(SelectBackEnd(4), kBuiltInStack);
  EXPECT_EQ(SelectBackEnd(3), kPlatformLibrary);
  EXPECT_TRUE(AvahiSlots());
  EXPECT_EQ(SelectBackEnd(1), kPlatformLibrary);
  EXPECT_EQ(SelectBackEnd(4), kBuiltInStack);
  EXPECT_FALSE(AvahiSlots());
  EXPECT_EQ(SelectBackEnd(5), kNoBackEnd);
}

TEST_F(InstalledLibraries, WithNoDaemonModesZeroToTwoTakeTheBuiltInStackAndModeThreeTheLibrary) {
  daemon_->Stop();
  for (const std::uint16_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(SelectBackEnd(mode), kBuiltInStack);
    EXPECT_FALSE(AvahiSlots());
    EXPECT_FALSE(IsLoaded(kCompatibility));
    ReleaseBackEnd();
  }
  // Library only: avahi's client library (its notice names avahi-daemon);
  // every start fails with the unknown error the front-ends report.
  EXPECT_EQ(SelectBackEnd(3), kPlatformLibrary);
  EXPECT_TRUE(AvahiSlots());
  EXPECT_FALSE(PlatformLibraryAnswers());
  EXPECT_FALSE(IsLoaded(kCompatibility));
  DNSServiceRef ref = nullptr;
  EXPECT_EQ(DNSServiceBrowse(&ref, 0, 0, "_qtest._tcp", "", NoReply, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(ref, nullptr);
}

// A library offered through QUORVEL_DNSSD_LIBRARY is asked the same way.
TEST_F(InstalledLibraries, ANamedLibraryWhoseServiceDoesNotAnswerCountsAsNoneInModeZero) {
  daemon_->Stop();
  setenv("QUORVEL_DNSSD_LIBRARY", kCompatibility, 1);
  EXPECT_EQ(SelectBackEnd(0), kBuiltInStack);
  EXPECT_FALSE(IsLoaded(kCompatibility));
  ReleaseBackEnd();
  EXPECT_EQ(SelectBackEnd(3), kPlatformLibrary);
  ExpectSlotsPointInto(kCompatibility);
}

}  // namespace
}  // namespace quorvel

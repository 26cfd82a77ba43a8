// Set-up, failure and tear-down of back-end instances. Runs inside the test's
// own network namespace.
#include "mdnsbackend/mdns_instance.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <string>

#include "mdns_test_support.h"
#include "mdnsbackend/mdns_api.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;

// A foreign program holding port 5353 without allowing address reuse.
class ForeignPortHolder {
 public:
  // SO_REUSEADDR is left unset on purpose of the scenario: on Linux both sockets must set it to
  // share a UDP port, so a later bind fails even if that socket asks for reuse. The zeroed address
  // means any local address, which makes the conflict cover them all.
  ForeignPortHolder() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5353);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~ForeignPortHolder() { close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_;
};

TEST(MdnsInstanceSetup, PortHeldWithoutReuseFailsAtBindWithErrorNumber) {
  ForeignPortHolder holder;
  ASSERT_TRUE(holder.bound());
  // Counted while the holder is alive, so its own socket is part of the baseline.
  const int before = OpenDescriptorCount();
  try {
    TmDNS m;
    FAIL() << "set-up succeeded on a port held without reuse";
  } catch (const SetupError& e) {
    // The message must carry the errno of the failed bind, so the step that failed and its cause
    // are both checked.
    EXPECT_EQ(std::string(e.what()), "Socket could not be bound: " + std::to_string(EADDRINUSE));
  }
  EXPECT_EQ(OpenDescriptorCount(), before) << "the failed set-up left a socket open";
}

TEST(MdnsInstanceSetup, PortHeldWithoutReuseMakesEveryStartUnknownErrorAndLeaksNothing) {
  ForeignPortHolder holder;
  ASSERT_TRUE(holder.bound());
  const int before = OpenDescriptorCount();
  // A marker that is never dereferenced. Unlike null, it also reveals a failed start that writes
  // null into the reference.
  const DNSServiceRef untouched = reinterpret_cast<DNSServiceRef>(0x1);
  DNSServiceRef ref = untouched;
  EXPECT_EQ(mDNSServiceBrowse(&ref, 0, 0, "_ipp._tcp", "", OnBrowse, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(mDNSServiceResolve(&ref, 0, 0, "P", "_ipp._tcp", "local.", OnResolve, nullptr),
            kDNSServiceErr_Unknown);
  EXPECT_EQ(mDNSServiceQueryRecord(&ref, 0, 0, "h.local", 1, 1, OnRecord, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(ref, untouched) << "a failed start must not set sdRef";
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// Runs in a child: with every descriptor in use the socket cannot be created.
[[noreturn]] void CreateWithNoDescriptorLeft() {
  {
    // One instance first: the sanitizers' first look at a type needs a pipe.
    TmDNS warm_up;
    // Throws and catches the type expected further down once in advance, while descriptors can
    // still be opened.
    try {
      throw SetupError("warm-up");
    } catch (const SetupError& e) {
      (void)std::string(e.what());
    }
  }
  // Zeroes both the soft and the hard limit. Descriptors that are already open keep working, so
  // the messages to stderr below still get out.
  rlimit r{};
  setrlimit(RLIMIT_NOFILE, &r);  // a limit of 0: no descriptor can be made
  try {
    TmDNS m;
  } catch (const SetupError& e) {
    const bool as_expected = std::string(e.what()) == "Socket could not be created: " + std::to_string(EMFILE);
    if (!as_expected) std::fprintf(stderr, "%s\n", e.what());
    // The exit codes tell the outcomes apart: 0 for the expected message, 1 for no exception, 2
    // for another SetupError message, 3 for another exception. _exit leaves at once, without exit
    // handlers or static destructors.
    _exit(as_expected ? 0 : 2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    _exit(3);
  }
  _exit(1);
}

TEST(MdnsInstanceSetupDeathTest, NoDescriptorLeftFailsAtCreateWithErrorNumber) {
  // The threadsafe style runs the test binary anew for the child instead of continuing from a bare
  // fork. The lowered limit and the exit stay in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateWithNoDescriptorLeft(), ::testing::ExitedWithCode(0), "");
}

// Each start call receives the address of a fresh null reference; the null sdRef case ignores it
// and passes null itself.
struct BadStart {
  const char* what;
  std::function<DNSServiceErrorType(DNSServiceRef*)> start;
};

TEST(MdnsEntryPoints, MissingOrEmptyNamesAreBadParamAndOpenNoSocket) {
  const BadStart cases[] = {
      {"browse null regtype", [](DNSServiceRef* r) { return mDNSServiceBrowse(r, 0, 0, nullptr, "local.", OnBrowse, nullptr); }},
      {"browse empty regtype", [](DNSServiceRef* r) { return mDNSServiceBrowse(r, 0, 0, "", nullptr, OnBrowse, nullptr); }},
      {"resolve null name", [](DNSServiceRef* r) { return mDNSServiceResolve(r, 0, 0, nullptr, "_ipp._tcp", "", OnResolve, nullptr); }},
      {"resolve empty name", [](DNSServiceRef* r) { return mDNSServiceResolve(r, 0, 0, "", "_ipp._tcp", "", OnResolve, nullptr); }},
      {"resolve null regtype", [](DNSServiceRef* r) { return mDNSServiceResolve(r, 0, 0, "P", nullptr, "", OnResolve, nullptr); }},
      {"resolve empty regtype", [](DNSServiceRef* r) { return mDNSServiceResolve(r, 0, 0, "P", "", "", OnResolve, nullptr); }},
      {"query null name", [](DNSServiceRef* r) { return mDNSServiceQueryRecord(r, 0, 0, nullptr, 1, 1, OnRecord, nullptr); }},
      {"query empty name", [](DNSServiceRef* r) { return mDNSServiceQueryRecord(r, 0, 0, "", 1, 1, OnRecord, nullptr); }},
      {"browse null sdRef", [](DNSServiceRef*) { return mDNSServiceBrowse(nullptr, 0, 0, "_ipp._tcp", "", OnBrowse, nullptr); }},
  };
  // A held port would make any socket opened fail loudly; count descriptors too.
  const int before = OpenDescriptorCount();
  for (const auto& c : cases) {
    DNSServiceRef ref = nullptr;
    // Bad arguments give BadParam, not the Unknown that a failed socket set-up gives, and the
    // reference must stay null.
    EXPECT_EQ(c.start(&ref), kDNSServiceErr_BadParam) << c.what;
    EXPECT_EQ(ref, nullptr) << c.what;
    EXPECT_EQ(OpenDescriptorCount(), before) << c.what;
  }
}

// Returns whether fn finished within the limit; the limit guards against a
// hang, it is not a timing requirement.
bool FinishesWithin(std::function<void()> fn, std::chrono::seconds limit) {
  // launch::async is needed: a deferred call would not be started by wait_for, which would then
  // report deferred and never ready.
  auto done = std::async(std::launch::async, std::move(fn));
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(MdnsInstanceLifecycle, ReleaseRightAfterStartCompletesAndLeaksNothing) {
  const int before = OpenDescriptorCount();
  ASSERT_TRUE(FinishesWithin(
      [] {
        for (int i = 0; i < 30; ++i) {
          DNSServiceRef ref = nullptr;
          // A fatal assertion leaves only the lambda, which therefore has to return void; the test
          // is still marked as failed.
          ASSERT_EQ(mDNSServiceResolve(&ref, 0, 0, "P", "_ipp._tcp", "", OnResolve, nullptr), 0);
          mDNSServiceRefDeallocate(ref);
        }
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(MdnsInstanceLifecycle, ProcessResultWithNothingWaitingReturnsNoError) {
  DNSServiceRef ref = nullptr;
  ASSERT_EQ(mDNSServiceQueryRecord(&ref, 0, 0, "h.local", 1, 1, OnRecord, nullptr), 0);
  EXPECT_GE(mDNSServiceRefSockFD(ref), 0);
  // Called without first polling the descriptor, so it has to return instead of blocking when
  // nothing has arrived. The second call checks that the first left the reference usable.
  EXPECT_EQ(mDNSServiceProcessResult(ref), 0);
  EXPECT_EQ(mDNSServiceProcessResult(ref), 0);
  mDNSServiceRefDeallocate(ref);
}

// An engine clock that the test moves by hand.
struct ManualClock {
  // Atomic because the test thread sets it while the instance's worker may be reading it through
  // the callback.
  std::atomic<std::int64_t> seconds{1'700'000'000};
  // The lambda captures nothing and gets the clock through the context pointer. The result
  // therefore holds the address of this object, which must outlive every instance that uses it.
  EngineClock Engine() {
    return {[](void* c) {
              return timeval{static_cast<ManualClock*>(c)->seconds.load(), 0};
            },
            this};
  }
};

// Receives what the instance sends to the group.
class GroupListener {
 public:
  GroupListener() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    // Set before bind, so that the listener and the instance can both hold port 5353.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5353);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
    // Without joining the group the listener would not be sure to receive the multicast questions.
    // The interface field is zero, which leaves the choice of interface to the kernel.
    setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
  }
  ~GroupListener() { close(fd_); }
  bool ReceiveQuestion(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    std::uint8_t b[9000];
    while (poll(&p, 1, static_cast<int>(limit.count())) > 0) {
      const ssize_t n = recv(fd_, b, sizeof b, 0);
      // A DNS header has 12 bytes, and the top bit of its third byte marks a response. A response
      // with flags 0x8400 has 0x84 there and is passed over, while a question has the bit clear.
      // The limit starts again after each datagram passed over.
      if (n >= 12 && (b[2] & 0x80) == 0) return true;
    }
    return false;
  }

 private:
  int fd_;
};

std::int32_t IgnoreAnswer(Pmdnsda, void*, std::int32_t) { return 0; }

TEST(MdnsInstanceLifecycle, ReleaseWhileWorkerSleepsForHoursReturnsPromptly) {
  // The clock is declared before the instance and so destroyed after it, which the pointer held in
  // the engine clock requires.
  ManualClock clock;
  GroupListener listener;
  auto m = std::make_unique<TmDNS>(clock.Engine());
  // The query is placed before Start, so it is already there when the worker begins.
  engine_query(m->engine(), "nobody.local.", 1, IgnoreAnswer, m.get());
  m->Start();
  // Questions at 0, 1 and 3 seconds; at 6 the cycle ends and, with nothing
  // heard, the worker sleeps until the engine's daily sweep.
  ASSERT_TRUE(listener.ReceiveQuestion(std::chrono::seconds(10)));
  // Moving the clock wakes nobody, so each step sets the time first and then calls ProcessResults.
  // Each question must be received before the clock moves on, or the listener could mistake it for
  // the next one.
  for (int s : {1, 3}) {
    clock.seconds = 1'700'000'000 + s;
    m->ProcessResults();
    ASSERT_TRUE(listener.ReceiveQuestion(std::chrono::seconds(10))) << "second " << s;
  }
  clock.seconds = 1'700'000'006;
  m->ProcessResults();
  EXPECT_FALSE(listener.ReceiveQuestion(std::chrono::milliseconds(200))) << "an idle query asks nothing";
  // The release runs on another thread under a limit of 10 real seconds, while the hand-moved
  // clock stands still at second 6.
  EXPECT_TRUE(FinishesWithin([&] { m.reset(); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace quorvel

// The process's one stack on a real socket, inside the test's own network
// namespace: set-up failures with their texts, a stack that lives exactly as
// long as some operation does, and releases from replies and from other
// threads while datagrams arrive.
#include "mdnsbackend/mdns_stack.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "dnswire/dns_types.h"
#include "mdns_test_support.h"
#include "mdnsbackend/mdns_api.h"
#include "mdnsbackend/mdns_instance.h"
#include "mdnsbackend/stack_failure.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;

// A foreign program holding port 5353 on one family without allowing address reuse.
class ForeignPortHolder {
 public:
  explicit ForeignPortHolder(int family) {
    fd_ = socket(family, SOCK_DGRAM, 0);
    if (family == AF_INET6) {
      int one = 1;
      // Without this option an IPv6 socket on the wildcard address also claims the IPv4 port on
      // Linux, and would clash with a holder of the other family in the same test.
      setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(5353);
      bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(5353);
      bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
  }
  ~ForeignPortHolder() { close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_;
};

TEST(MdnsStackSetup, PortHeldWithoutReuseFailsAtBindWithErrorNumberAndEveryStartIsUnknownError) {
  ForeignPortHolder v4(AF_INET), v6(AF_INET6);
  ASSERT_TRUE(v4.bound());
  ASSERT_TRUE(v6.bound());
  ResetStackFailures();
  // Counted after both holders are open, so their sockets stand on both sides of the later
  // comparison. The count takes in the directory entries and the scan's own descriptor too, so
  // only differences between two counts mean anything.
  const int before = OpenDescriptorCount();
  try {
    MdnsStack::Acquire();
    // Reached only when the set-up succeeded by mistake. It gives the hold back so that the stack
    // does not live on into the next tests.
    MdnsStack::Release();
    FAIL() << "set-up succeeded on a port held without reuse";
  } catch (const SetupError& e) {
    EXPECT_EQ(std::string(e.what()), "Socket could not be bound: " + std::to_string(EADDRINUSE));
  }
  // A value that is neither null nor a real operation. It is only compared, never dereferenced,
  // and shows a failed start that writes null as well as one that writes a pointer.
  const DNSServiceRef untouched = reinterpret_cast<DNSServiceRef>(0x1);
  DNSServiceRef ref = untouched;
  EXPECT_EQ(mDNSServiceBrowse(&ref, 0, 0, "_ipp._tcp", "", OnBrowse, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(mDNSServiceResolve(&ref, 0, 0, "P", "_ipp._tcp", "local.", OnResolve, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(mDNSServiceQueryRecord(&ref, 0, 0, "h.local", 1, 1, OnRecord, nullptr), kDNSServiceErr_Unknown);
  EXPECT_EQ(ref, untouched) << "a failed start must not set sdRef";
  EXPECT_FALSE(MdnsStack::Exists());
  EXPECT_EQ(OpenDescriptorCount(), before) << "the failed set-up left a descriptor open";
  // The failure list was emptied at the start of the test, so the text found here comes from the
  // set-ups tried above and not from an earlier test.
  EXPECT_EQ(TakeStackFailure(), "Socket could not be bound: " + std::to_string(EADDRINUSE))
      << "the reason reaches the front-end";
}

TEST(MdnsStackSetup, OneFamilyHeldLeavesTheStackListeningOnTheOther) {
  ForeignPortHolder v4(AF_INET);
  ASSERT_TRUE(v4.bound());
  MdnsStack& stack = MdnsStack::Acquire();
  // Kept in a vector of the test's own, because the stack may be gone after the Release below and
  // its reference must not be used then.
  const std::vector<MdnsLinkInfo> links = stack.Links();
  MdnsStack::Release();
  // With no links the loop below would check nothing and the test would pass without having shown
  // anything.
  ASSERT_FALSE(links.empty());
  for (const MdnsLinkInfo& l : links) {
    EXPECT_FALSE(l.ipv4) << l.name;
    EXPECT_TRUE(l.ipv6) << l.name;
  }
}

// Runs in a child: with every descriptor in use the socket cannot be created.
[[noreturn]] void CreateWithNoDescriptorLeft() {
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  // Only the soft limit drops. The hard limit stays as it was, since a process without privileges
  // could not raise it again to restore the saved values. Descriptors already open go on working,
  // so stderr can still be written.
  rlimit r{0, saved.rlim_max};
  setrlimit(RLIMIT_NOFILE, &r);  // a limit of 0: no descriptor can be made
  try {
    MdnsStack::Acquire();
  } catch (const SetupError& e) {
    // Given back first: a sanitizer's checks need descriptors of their own.
    setrlimit(RLIMIT_NOFILE, &saved);
    const bool as_expected = std::string(e.what()) == "Socket could not be created: " + std::to_string(EMFILE);
    if (!as_expected) std::fprintf(stderr, "%s\n", e.what());
    // The exit code tells the parent what happened: 0 for the expected text, 1 when the set-up
    // succeeded, 2 for a SetupError with another text, 3 for another exception. _exit leaves at
    // once, without running exit handlers or static destructors in the child.
    _exit(as_expected ? 0 : 2);
  } catch (const std::exception& e) {
    setrlimit(RLIMIT_NOFILE, &saved);
    std::fprintf(stderr, "%s\n", e.what());
    _exit(3);
  }
  _exit(1);
}

TEST(MdnsStackSetupDeathTest, NoDescriptorLeftFailsAtCreateWithErrorNumber) {
  // In this style the child runs the test binary afresh instead of going on from a bare fork, so
  // it does not inherit locks held by threads of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateWithNoDescriptorLeft(), ::testing::ExitedWithCode(0), "");
}

struct BadStart {
  const char* what;
  std::function<DNSServiceErrorType(DNSServiceRef*)> start;
};

TEST(MdnsEntryPoints, MissingOrEmptyNamesAreBadParamAndOpenNothing) {
  const BadStart cases[] = {
      {"browse null regtype",
       [](DNSServiceRef* r) { return mDNSServiceBrowse(r, 0, 0, nullptr, "local.", OnBrowse, nullptr); }},
      {"browse empty regtype",
       [](DNSServiceRef* r) { return mDNSServiceBrowse(r, 0, 0, "", nullptr, OnBrowse, nullptr); }},
      {"resolve null name",
       [](DNSServiceRef* r) { return mDNSServiceResolve(r, 0, 0, nullptr, "_ipp._tcp", "", OnResolve, nullptr); }},
      {"resolve empty name",
       [](DNSServiceRef* r) { return mDNSServiceResolve(r, 0, 0, "", "_ipp._tcp", "", OnResolve, nullptr); }},
      {"resolve null regtype",
       [](DNSServiceRef* r) { return mDNSServiceResolve(r, 0, 0, "P", nullptr, "", OnResolve, nullptr); }},
      {"resolve empty regtype",
       [](DNSServiceRef* r) { return mDNSServiceResolve(r, 0, 0, "P", "", "", OnResolve, nullptr); }},
      {"query null name",
       [](DNSServiceRef* r) { return mDNSServiceQueryRecord(r, 0, 0, nullptr, 1, 1, OnRecord, nullptr); }},
      {"query empty name",
       [](DNSServiceRef* r) { return mDNSServiceQueryRecord(r, 0, 0, "", 1, 1, OnRecord, nullptr); }},
      {"browse null sdRef",
       [](DNSServiceRef*) { return mDNSServiceBrowse(nullptr, 0, 0, "_ipp._tcp", "", OnBrowse, nullptr); }},
  };
  const int before = OpenDescriptorCount();
  for (const auto& c : cases) {
    // A fresh null for each case, so a start that sets it despite the error is caught in the case
    // that did it.
    DNSServiceRef ref = nullptr;
    EXPECT_EQ(c.start(&ref), kDNSServiceErr_BadParam) << c.what;
    EXPECT_EQ(ref, nullptr) << c.what;
    EXPECT_FALSE(MdnsStack::Exists()) << c.what;
    EXPECT_EQ(OpenDescriptorCount(), before) << c.what;
  }
}

// Returns whether fn finished within the limit; the limit guards against a
// hang, it is not a timing requirement.
bool FinishesWithin(std::function<void()> fn, std::chrono::seconds limit) {
  // The launch policy matters: a deferred task would not start until someone asked for its result,
  // and wait_for would then never report ready. fn therefore runs on a thread other than the
  // caller's.
  auto done = std::async(std::launch::async, std::move(fn));
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(MdnsStackLife, OneStackForAllOperationsGoneWithTheLastAndNothingLeaks) {
  const int before = OpenDescriptorCount();
  EXPECT_FALSE(MdnsStack::Exists()) << "no socket and no thread while no operation runs";
  DNSServiceRef browse = nullptr, query = nullptr;
  ASSERT_EQ(mDNSServiceBrowse(&browse, 0, 0, "_ipp._tcp", "", OnBrowse, nullptr), 0);
  // Holds the stack's own descriptors and the browse's. The next start is measured against it, so
  // a second socket set up for the query would show.
  const int with_one = OpenDescriptorCount();
  ASSERT_EQ(mDNSServiceQueryRecord(&query, 0, 0, "h.local", 1, 1, OnRecord, nullptr), 0);
  EXPECT_EQ(OpenDescriptorCount(), with_one + 1) << "a second operation costs its own descriptor, nothing more";
  EXPECT_NE(mDNSServiceRefSockFD(browse), mDNSServiceRefSockFD(query));
  // The operation that brought the stack up goes first. The stack must outlast it, because its
  // life hangs on the last holder and not on the first.
  mDNSServiceRefDeallocate(browse);
  EXPECT_TRUE(MdnsStack::Exists());
  mDNSServiceRefDeallocate(query);
  EXPECT_FALSE(MdnsStack::Exists());
  EXPECT_EQ(OpenDescriptorCount(), before);

  ASSERT_TRUE(FinishesWithin(
      [] {
        // No other operation runs here, so each round sets the whole stack up and takes it down
        // again. One descriptor lost per round would add up to 30 in the count below.
        for (int i = 0; i < 30; ++i) {
          DNSServiceRef ref = nullptr;
          ASSERT_EQ(mDNSServiceResolve(&ref, 0, 0, "P", "_ipp._tcp", "", OnResolve, nullptr), 0);
          // Called without a poll before it, so it has to return by itself when no reply is there.
          EXPECT_EQ(mDNSServiceProcessResult(ref), 0) << "nothing waiting is no error";
          mDNSServiceRefDeallocate(ref);
        }
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// An engine clock that the test moves by hand.
struct ManualClock {
  // Atomic because the test moves it while the stack may be reading it on another thread.
  std::atomic<std::int64_t> seconds{1'700'000'000};
  EngineClock Engine() {
    // The lambda captures nothing, so it can serve as a plain function, and the object travels as
    // the context pointer. The ManualClock must therefore outlive each use of the engine clock
    // made from it.
    return {[](void* c) { return timeval{static_cast<ManualClock*>(c)->seconds.load(), 0}; }, this};
  }
};

// Whether the stack asked the group something before `limit` passed with
// nothing heard.
bool ReceiveQuestion(GroupListener& listener, std::chrono::milliseconds limit) {
  // The limit starts anew with each datagram, so responses heard in between prolong the wait. A
  // set top bit in the third byte marks a response; the size test comes first so that this byte is
  // there to read.
  while (const std::optional<Bytes> d = listener.Next(limit))
    if (d->size() >= dns::kHeaderSize && ((*d)[2] & 0x80) == 0) return true;
  return false;
}

TEST(MdnsStackLife, ReleaseWhileTheStackSleepsForHoursReturnsPromptly) {
  ManualClock clock;
  MdnsStack::SetEngineClockForTests(clock.Engine());
  // Joined to the group before the query starts, so the first question cannot go by unheard.
  GroupListener listener;
  DNSServiceRef ref = nullptr;
  ASSERT_EQ(mDNSServiceQueryRecord(&ref, 0, 0, "nobody.local", 1, 1, OnRecord, nullptr), 0);
  // A second hold, taken for the reference that Wake needs. It is released before the timed
  // deallocation, so that the query is then the last holder and its release has to end the
  // sleeping stack.
  MdnsStack& stack = MdnsStack::Acquire();
  // Questions at 0, 1 and 3 seconds; at 6 the cycle ends and, with nothing
  // heard, the stack sleeps until the engine's daily sweep.
  ASSERT_TRUE(ReceiveQuestion(listener, std::chrono::seconds(10)));
  for (int s : {1, 3}) {
    clock.seconds = 1'700'000'000 + s;
    // Moving the clock by hand wakes nobody. The stack has to be told to look at the time again,
    // or it would sleep on by its earlier reckoning.
    stack.Wake();
    ASSERT_TRUE(ReceiveQuestion(listener, std::chrono::seconds(10))) << "second " << s;
  }
  clock.seconds = 1'700'000'006;
  stack.Wake();
  // Silence is the expected outcome, so the full limit is spent here; that is why it is much
  // shorter than the ones above.
  EXPECT_FALSE(ReceiveQuestion(listener, std::chrono::milliseconds(200))) << "an idle query asks nothing";
  MdnsStack::Release();
  EXPECT_TRUE(FinishesWithin([&] { mDNSServiceRefDeallocate(ref); }, std::chrono::seconds(10)));
  EXPECT_FALSE(MdnsStack::Exists());
  // Must happen before the test returns, since the engine clock still points at the local
  // ManualClock.
  MdnsStack::SetEngineClockForTests({});
}

// ---- releases while datagrams arrive ---------------------------------------

constexpr const char* kChurnType = "_churn._tcp.local.";

// One short-lived browse: released from inside its own reply, or handed to
// another thread that releases it.
struct Churner {
  bool release_in_reply = false;
  // Set when the reply has released the browse. The worker reads it to know that its ref is gone
  // and must not be polled or released again.
  bool released = false;
};

void QUORVEL_DNSSD_API ReleasingReply(DNSServiceRef sdRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                      const char*, const char*, const char*, void* context) {
  auto* c = static_cast<Churner*>(context);
  // A browse that is to be released elsewhere ignores its replies. The second condition keeps a
  // further reply from releasing the same sdRef twice.
  if (!c->release_in_reply || c->released) return;
  c->released = true;
  mDNSServiceRefDeallocate(sdRef);
}

// Releases what other threads hand it, while they go on.
class Releaser {
 public:
  Releaser() : thread_([this] { Run(); }) {}
  ~Releaser() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, or the change could fall between the waiting thread's test of the
      // condition and its sleep, and the wake-up would be lost.
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void Hand(DNSServiceRef ref) {
    {
      std::lock_guard lock(mutex_);
      refs_.push_back(ref);
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return done_ || !refs_.empty(); });
      while (!refs_.empty()) {
        DNSServiceRef ref = refs_.front();
        refs_.pop_front();
        // The lock is dropped during the release so that threads calling Hand need not wait for
        // it. It is taken again before the queue is looked at.
        lock.unlock();
        mDNSServiceRefDeallocate(ref);
        lock.lock();
      }
      // Looked at only once the queue is empty, so refs handed over before the destructor ran are
      // all released before join returns.
      if (done_) return;
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DNSServiceRef> refs_;
  bool done_ = false;
  // Declared last on purpose: members are built in this order, and Run uses the mutex, the
  // condition, the queue and the flag as soon as the thread starts.
  std::thread thread_;
};

TEST(MdnsStackRelease, FromOwnRepliesAndOtherThreadsWhileDatagramsArriveLosesNothingOfOthers) {
  const int before = OpenDescriptorCount();
  Collector<BrowseEvent> witness_events;
  DNSServiceRef witness = nullptr;
  // Stays open to the end, so the stack lives through all the short browses and is shared with
  // them while they come and go.
  ASSERT_EQ(mDNSServiceBrowse(&witness, 0, 0, "_churn._tcp", "", OnBrowse, &witness_events), 0);

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    GroupSender sender;
    for (unsigned i = 0; flooding; ++i) {
      // Fifty names in turn, and every third datagram has a TTL of 0, which withdraws the record.
      // As 50 is no multiple of 3, each name gets both kinds: I0 is withdrawn at 0, announced at
      // 50 and 100, and withdrawn again at 150.
      const std::string target = "I" + std::to_string(i % 50) + "._churn._tcp.local.";
      sender.Send(Response({{kChurnType, 12, i % 3 == 0 ? 0u : 120u, PtrData(target)}}));
      if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  {
    // Declared before the workers that refer to it and destroyed only after they are joined. Its
    // destructor empties the queue, which the check for a vanished stack at the end relies on.
    Releaser releaser;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([w, &releaser] {
        std::mt19937 random(static_cast<unsigned>(w));
        for (int round = 0; round < 20; ++round) {
          auto churner = std::make_unique<Churner>();
          churner->release_in_reply = random() % 2 == 0;
          DNSServiceRef ref = nullptr;
          ASSERT_EQ(mDNSServiceBrowse(&ref, 0, 0, "_churn._tcp", "", ReleasingReply, churner.get()), 0);
          // Between 0 and 29 milliseconds. With 0 the loop below does not run at all, and the
          // browse is released with its replies unread.
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 30);
          // The flag is tested before the ref is touched: after a release inside the reply, asking
          // for its descriptor would use an operation that no longer exists.
          while (!churner->released && std::chrono::steady_clock::now() < end) {
            pollfd p{mDNSServiceRefSockFD(ref), POLLIN, 0};
            if (poll(&p, 1, 5) > 0) mDNSServiceProcessResult(ref);
          }
          if (!churner->released) {
            if (random() % 2 == 0) {
              releaser.Hand(ref);
            } else {
              mDNSServiceRefDeallocate(ref);
            }
          }
        }
      });
    }
    // The witness is pumped throughout and must go on hearing the network.
    PumpUntil(
        {witness}, [&] { return witness_events.Events().size() > 200; }, std::chrono::seconds(60));
    for (auto& t : workers) t.join();
  }
  flooding = false;
  flood.join();
  // The flood's backlog may still fill the socket's buffer, where a datagram
  // is dropped: the last one is sent again until the witness hears it.
  const auto heard_last = [&] {
    // The flood only sends names from I0 to I49, so this one can come from nowhere but the sends
    // below.
    return witness_events.Any([](const BrowseEvent& e) { return e.name == "Last" && e.flags == kDNSServiceFlagsAdd; });
  };
  for (int attempt = 0; attempt < 20 && !heard_last(); ++attempt) {
    // The temporary sender closes its socket at the end of the statement, so it does not show in
    // the final descriptor count.
    ASSERT_TRUE(GroupSender().Send(Response({{kChurnType, 12, 120, PtrData("Last._churn._tcp.local.")}})));
    PumpUntil({witness}, heard_last, std::chrono::seconds(1));
  }
  EXPECT_TRUE(heard_last());
  mDNSServiceRefDeallocate(witness);
  EXPECT_FALSE(MdnsStack::Exists());
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// ---- links: interfaces that come and go ----

// Runs a command of the test's own namespace (interfaces are made and removed
// only there).
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

bool HasLink(const std::string& name) {
  // A hold for the length of one look. The test that polls this keeps its own, so the Release
  // below does not end the stack and each look asks the same running one.
  MdnsStack& stack = MdnsStack::Acquire();
  const std::vector<MdnsLinkInfo> links = stack.Links();
  MdnsStack::Release();
  return std::any_of(links.begin(), links.end(), [&](const MdnsLinkInfo& l) { return l.name == name; });
}

// A pair of interfaces, both up with an address.
void AddPair(int n) {
  Shell("ip link add x" + std::to_string(n) + "a type veth peer name x" + std::to_string(n) + "b");
  for (const char* end : {"a", "b"}) {
    const std::string name = "x" + std::to_string(n) + end;
    Shell("ip addr add 10." + std::to_string(100 + n) + ".0." + (end[0] == 'a' ? "1" : "2") + "/24 dev " + name +
          " && ip link set " + name + " multicast on up");
  }
}

bool EventuallyTrue(const std::function<bool()>& done) {
  // A hang guard, not a timing requirement.
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(MdnsStackLinks, AnInterfaceThatComesIsUsedAndOneThatGoesIsLeft) {
  MdnsStack::Acquire();  // held: the stack watches the interfaces meanwhile
  AddPair(1);
  EXPECT_TRUE(EventuallyTrue([] { return HasLink("x1a") && HasLink("x1b"); })) << "the new interfaces are used";
  Shell("ip link set x1a down");
  EXPECT_TRUE(EventuallyTrue([] { return !HasLink("x1a") && !HasLink("x1b"); }))
      << "an interface down, and its peer without a carrier, are left";
  // Deleting one end of a veth pair removes the other with it, so x1b needs no command of its own.
  Shell("ip link del x1a");
  MdnsStack::Release();
}

TEST(MdnsStackLinks, AtMostSixtyFourInterfacesAreUsed) {
  // 36 pairs are 72 interfaces, more than the limit. They are made before the stack is acquired,
  // so its set-up already finds too many.
  for (int n = 0; n < 36; ++n) AddPair(n);
  MdnsStack& stack = MdnsStack::Acquire();
  EXPECT_EQ(stack.Links().size(), kMaxLinks);
  MdnsStack::Release();
  for (int n = 0; n < 36; ++n) Shell("ip link del x" + std::to_string(n) + "a");
}

TEST(MdnsStackLinks, AFloodOfInterfaceChangesCostsAtMostOneLookASecond) {
  MdnsStack& stack = MdnsStack::Acquire();
  // Only the difference from this value is judged, so looks counted before the flood do not
  // matter.
  const std::uint64_t before = stack.Counters().scans;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 20; ++round) {
    // Four names are used in turn, and each pair is deleted before its name comes round again, so
    // adding it cannot fail on an existing interface.
    AddPair(round % 4);
    Shell("ip link del x" + std::to_string(round % 4) + "a");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the last look after the flood
  const std::uint64_t scans = stack.Counters().scans - before;
  MdnsStack::Release();
  EXPECT_GE(scans, 1u) << "the changes were looked at";
  // The counted span is the flood plus the 1.5 seconds of sleep, and one look may fall at its very
  // start, hence 2.5. A flood of 4 seconds gives a span of 5.5, so at most 6 looks against a bound
  // of 6.5.
  EXPECT_LE(static_cast<double>(scans), seconds + 2.5) << "over " << seconds << " s";
}

}  // namespace
}  // namespace quorvel

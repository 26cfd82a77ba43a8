// The pumps with slot functions of the test's own: sockets that stay readable
// and an injected tick counter, so no test waits for a real pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "browse/event_pump.h"

namespace quorvel {
namespace {

struct PumpScript {
  int readable_fd = -1;       // a pipe with a byte that is never read
  int first_socket = -1;
  int second_socket = -1;
  std::vector<int> processed;  // 1 or 2, in call order
  int clear_after = -1;        // clear the flag after this many calls
  std::atomic<bool>* running = nullptr;
  int sockfd_calls = 0;
};
PumpScript* script = nullptr;

DNSServiceRef Ref(int n) { return reinterpret_cast<DNSServiceRef>(static_cast<std::uintptr_t>(n)); }
int Which(DNSServiceRef ref) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(ref)); }

std::int32_t ScriptSockFD(DNSServiceRef ref) {
  ++script->sockfd_calls;
  return Which(ref) == 1 ? script->first_socket : script->second_socket;
}
DNSServiceErrorType ScriptProcess(DNSServiceRef ref) {
  script->processed.push_back(Which(ref));
  if (script->clear_after >= 0 && static_cast<int>(script->processed.size()) >= script->clear_after) {
    script->running->store(false);
  }
  return 0;
}

std::uint32_t tick = 0;
std::uint32_t tick_step = 0;
std::uint32_t FakeTicks() {
  const std::uint32_t now = tick;
  tick += tick_step;
  return now;
}

class PumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    pipe_read_ = fds[0];
    pipe_write_ = fds[1];
    s_.readable_fd = pipe_read_;
    s_.first_socket = pipe_read_;
    s_.second_socket = pipe_read_;
    s_.running = &running_;
    script = &s_;
    DNSServiceRefSockFD = ScriptSockFD;
    DNSServiceProcessResult = ScriptProcess;
  }
  void TearDown() override {
    ::close(pipe_read_);
    ::close(pipe_write_);
    script = nullptr;
  }
  PumpScript s_;
  std::atomic<bool> running_{true};
  int pipe_read_ = -1;
  int pipe_write_ = -1;
};

TEST_F(PumpTest, TimeLimitEndsAfterFirstPassPastIt_AcrossCounterWrap) {
  tick = 0xFFFFFF00u;  // the counter wraps during the run
  tick_step = 400;     // the start reading, then one reading per pass
  PumpEventsPair(Ref(1), nullptr, running_, 1000, FakeTicks);
  // Passes end at +400, +800, +1200: the third is the first past 1000 ms.
  EXPECT_EQ(s_.processed.size(), 3u);
}

TEST_F(PumpTest, ZeroLimitRunsUntilTheFlagIsCleared) {
  tick = 0;
  tick_step = 100000;
  s_.clear_after = 7;
  PumpEventsPair(Ref(1), nullptr, running_, 0, FakeTicks);
  EXPECT_EQ(s_.processed.size(), 7u);
}

TEST_F(PumpTest, ClearedFlagBeforeStartProcessesNothing) {
  running_ = false;
  PumpEvents(Ref(1), running_);
  PumpEventsPair(Ref(1), Ref(2), running_, 0);
  EXPECT_TRUE(s_.processed.empty());
}

TEST_F(PumpTest, PairProcessesFirstBeforeSecondInEveryPass) {
  s_.clear_after = 6;
  PumpEventsPair(Ref(1), Ref(2), running_, 0);
  EXPECT_EQ(s_.processed, (std::vector<int>{1, 2, 1, 2, 1, 2}));
  EXPECT_EQ(s_.sockfd_calls, 2);  // each socket asked for once
}

TEST_F(PumpTest, PairWithANullOrNegativeOperationWaitsOnTheOtherAlone) {
  s_.clear_after = 3;
  PumpEventsPair(nullptr, Ref(2), running_, 0);
  EXPECT_EQ(s_.processed, (std::vector<int>{2, 2, 2}));
  s_.processed.clear();
  running_ = true;
  s_.first_socket = -1;
  PumpEventsPair(Ref(1), Ref(2), running_, 0);
  EXPECT_EQ(s_.processed, (std::vector<int>{2, 2, 2}));
}

TEST_F(PumpTest, NegativeSocketEndsPumpEventsAtOnce) {
  s_.first_socket = -1;
  PumpEvents(Ref(1), running_);  // would run forever if the socket were waited on
  EXPECT_TRUE(s_.processed.empty());
  EXPECT_EQ(s_.sockfd_calls, 1);
}

TEST_F(PumpTest, ClosedDescriptorMakesTheWaitFail) {
  const int closed = ::dup(pipe_read_);
  ::close(closed);
  s_.first_socket = closed;
  PumpEventsTimed(Ref(1), running_, 0);  // returns instead of spinning
  EXPECT_TRUE(s_.processed.empty());
}

// A worker with a stop handle sleeps with no pass limit; the stop alone ends
// the wait, also from another thread while it sleeps on a quiet operation.
TEST_F(PumpTest, StopHandleEndsAnEndlessWait) {
  int quiet[2];
  ASSERT_EQ(::pipe(quiet), 0);
  s_.first_socket = quiet[0];
  platform::WakeHandle stop;
  std::thread stopper([&] { stop.Signal(); });
  PumpEvents(Ref(1), running_, &stop);
  stopper.join();
  EXPECT_TRUE(s_.processed.empty());
  // A stop ends the pump for good, even with the flag still set.
  EXPECT_TRUE(running_.load());
  PumpEventsPair(Ref(1), Ref(1), running_, 0, &stop);
  EXPECT_TRUE(s_.processed.empty());
  ::close(quiet[0]);
  ::close(quiet[1]);
}

// With a stop handle a time limit is kept by the wait itself, not by 200 ms passes.
TEST_F(PumpTest, StopHandleWithATimeLimitReturnsAfterTheLimit) {
  int quiet[2];
  ASSERT_EQ(::pipe(quiet), 0);
  s_.first_socket = quiet[0];
  platform::WakeHandle stop;
  PumpEventsTimed(Ref(1), running_, 30, &stop);  // would hang without the limit
  EXPECT_TRUE(s_.processed.empty());
  ::close(quiet[0]);
  ::close(quiet[1]);
}

}  // namespace
}  // namespace quorvel

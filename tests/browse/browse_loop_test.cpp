// The browse loop: every worker's operations on one thread and, where the
// back-end offers one, one shared connection; refused starts asked again on a
// hand-moved clock, one a second while the back-end refuses.
#include "browse/browse_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browse/service_type_browser.h"
#include "browse/instance_enumerator.h"
#include "browse/worker_limits.h"
#include "fake_backend.h"
#include "dnswire/dns_types.h"
#include "recording_target.h"

namespace quorvel {
namespace {

using testing::FakeBackEnd;
using testing::FakeOp;
using testing::OpKind;
using testing::RecordingTarget;

const std::vector<std::uint8_t> kV4{192, 168, 1, 20};

std::size_t ThreadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

std::size_t DescriptorsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = &FakeBackEnd::Install();
    ResetLimitNotices();
  }
  void TearDown() override {
    BrowseLoop::SetClockForTests({});
    fake_->Reset();
    ResetLimitNotices();
  }

  // Lists `count` instances of one type, each resolved with an address.
  void Announce(FakeOp* browse, int count) {
    for (int i = 0; i < count; ++i)
      fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "i" + std::to_string(i), "_t._tcp.", "local.");
    ASSERT_TRUE(fake_->WaitUntil([&] { return Count(OpKind::kResolve) == count; }));
    for (FakeOp* op : fake_->Ops()) {
      if (op->kind == OpKind::kResolve) fake_->ResolveReply(op, "h" + op->name + ".local.", 0, 80, {});
    }
    ASSERT_TRUE(fake_->WaitUntil([&] { return Count(OpKind::kQuery, dns::kTypeA) == count; }));
    for (FakeOp* op : fake_->Ops()) {
      if (op->kind == OpKind::kQuery && op->rrtype == dns::kTypeA) fake_->RecordReply(op, dns::kTypeA, kV4);
    }
  }

  int Count(OpKind kind, std::uint16_t rrtype = 0) {
    int n = 0;
    for (FakeOp* op : fake_->Ops()) {
      n += op->kind == kind && (rrtype == 0 || op->rrtype == rrtype) && !fake_->Released(op) ? 1 : 0;
    }
    return n;
  }

  FakeBackEnd* fake_ = nullptr;
};

TEST_F(LoopTest, ThreadsAndDescriptorsDoNotGrowWithTheInstances) {
  RecordingTarget target;
  // A sanitizer starts a helper thread of its own with the first thread made;
  // one made and joined first puts it in the baseline.
  std::thread([] {}).join();
  const std::size_t threads_before = ThreadsOfThisProcess();
  const std::size_t fds_before = DescriptorsOfThisProcess();
  {
    tBJBrowse types(0, "", "_services._dns-sd._udp.local.", &target, 0xC001);
    tBJEnum first(0, "local", "_t._tcp", bjIPBoth, &target, 0xC002);
    FakeOp* browse = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
    ASSERT_NE(browse, nullptr);
    Announce(browse, 200);
    ASSERT_TRUE(fake_->WaitUntil([&] {
      std::string host, text;
      std::vector<HostAddress> addresses;
      std::uint16_t port = 0;
      int shown = 0;
      const int n = first.LockEntries();
      for (int i = 0; i < n; ++i) shown += first.GetEntry(i, host, addresses, port, text).empty() ? 0 : 1;
      first.UnlockEntries();
      return shown == 200;
    }));
    // 1 + 1 + 200 resolves + 400 address queries, on one connection and one thread.
    EXPECT_EQ(fake_->LiveOps(), 602);
    EXPECT_EQ(fake_->LiveConnections(), 1);
    for (FakeOp* op : fake_->Ops()) {
      if (op->kind != OpKind::kConnection) {
        EXPECT_NE(op->connection, nullptr);
      }
    }
    EXPECT_LE(ThreadsOfThisProcess(), threads_before + 1);
    // The loop's wake handle and the connection's descriptor.
    EXPECT_LE(DescriptorsOfThisProcess(), fds_before + 2);
  }
  // The last worker ends the loop and its connection.
  EXPECT_EQ(fake_->LiveOps(), 0);
  EXPECT_EQ(fake_->LiveConnections(), 0);
  EXPECT_EQ(ThreadsOfThisProcess(), threads_before);
}

TEST_F(LoopTest, WithoutASharedConnectionOneThreadWaitsOnEveryDescriptor) {
  fake_->offer_connection = false;
  RecordingTarget target;
  const std::size_t threads_before = ThreadsOfThisProcess();
  tBJEnum enumerator(0, "local", "_t._tcp", bjIPBoth, &target, 0xC002);
  FakeOp* browse = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->connection, nullptr);
  Announce(browse, 20);
  ASSERT_TRUE(target.WaitCount(20));
  EXPECT_EQ(fake_->LiveConnections(), 0);
  EXPECT_LE(ThreadsOfThisProcess(), threads_before + 1);
}

// A clock the test moves by hand; the loop is woken to look at it.
class HandClock {
 public:
  HandClock() {
    BrowseLoop::SetClockForTests([this] { return now_.load(); });
  }
  void Advance(std::int64_t ms, BrowseLoop& loop) {
    now_ += ms;
    loop.Wake();
    loop.Run([] {});  // what fell due has run
  }

 private:
  std::atomic<std::int64_t> now_{1'000'000};
};

TEST_F(LoopTest, RefusedStartsAreAskedOneASecondUntilOneIsTakenThenAllAtOnce) {
  HandClock clock;
  auto loop = BrowseLoop::Acquire();
  ASSERT_NE(loop, nullptr);
  std::atomic<DNSServiceErrorType> answer{kDNSServiceErr_Unknown};
  std::vector<std::atomic<int>> calls(3);
  std::vector<std::unique_ptr<LoopOperation>> ops(3);
  loop->Run([&] {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      ops[i] = std::make_unique<LoopOperation>(*loop, [&, i](DNSServiceRef* ref, DNSServiceFlags) {
        ++calls[i];
        if (answer.load() != kDNSServiceErr_NoError) return answer.load();
        return DNSServiceBrowse(ref, 0, 0, "_t._tcp", "", nullptr, nullptr);
      });
    }
  });
  // The first was refused; the others wait their turn without asking.
  EXPECT_EQ(calls[0], 1);
  EXPECT_EQ(calls[1] + calls[2], 0);
  EXPECT_EQ(LeftOutNow().size(), 1u);
  clock.Advance(999, *loop);
  EXPECT_EQ(calls[0] + calls[1] + calls[2], 1);
  // One start a turn: the first again (due after a second), then the next.
  clock.Advance(1, *loop);
  EXPECT_EQ(calls[0], 2);
  clock.Advance(1000, *loop);
  EXPECT_EQ(calls[1], 1);
  EXPECT_EQ(calls[2], 0);
  // Taken: every waiting operation is asked at once.
  answer = kDNSServiceErr_NoError;
  clock.Advance(1000, *loop);
  EXPECT_EQ(calls[2], 1);
  clock.Advance(30000, *loop);
  loop->Run([&] {
    for (const auto& op : ops) EXPECT_TRUE(op->Running());
  });
  EXPECT_TRUE(LeftOutNow().empty());
  loop->Run([&] { ops.clear(); });
}

TEST_F(LoopTest, ABadParameterIsNeverAskedAgain) {
  HandClock clock;
  auto loop = BrowseLoop::Acquire();
  ASSERT_NE(loop, nullptr);
  int calls = 0;
  std::unique_ptr<LoopOperation> op;
  loop->Run([&] {
    op = std::make_unique<LoopOperation>(*loop, [&](DNSServiceRef*, DNSServiceFlags) {
      ++calls;
      return kDNSServiceErr_BadParam;
    });
  });
  clock.Advance(60000, *loop);
  EXPECT_EQ(calls, 1);
  loop->Run([&] {
    EXPECT_TRUE(op->GivenUp());
    op.reset();
  });
}

TEST_F(LoopTest, ReleasingAnotherOperationInsideAReplyIsSafe) {
  // The browse reply that removes an instance releases that instance's
  // resolve and address queries while their replies wait on the same
  // connection behind it.
  RecordingTarget target;
  tBJEnum enumerator(0, "local", "_t._tcp", bjIPBoth, &target, 0xC002);
  FakeOp* browse = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kBrowse; });
  ASSERT_NE(browse, nullptr);
  fake_->BrowseReply(browse, kDNSServiceFlagsAdd, "gone", "_t._tcp.", "local.");
  FakeOp* resolve = fake_->WaitFor([](const FakeOp& op) { return op.kind == OpKind::kResolve; });
  ASSERT_NE(resolve, nullptr);
  fake_->BrowseReply(browse, 0, "gone", "_t._tcp.", "local.");
  fake_->ResolveReply(resolve, "late.local.", 0, 80, {});
  ASSERT_TRUE(fake_->WaitUntil([&] { return fake_->Released(resolve); }));
  EXPECT_EQ(Count(OpKind::kQuery, dns::kTypeA), 0);  // the late reply ran for nobody
}

}  // namespace
}  // namespace quorvel

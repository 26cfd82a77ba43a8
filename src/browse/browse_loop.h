// The process's one loop for the workers. Every DNS-SD operation of every
// worker (the service-type browser, the instance enumerators, their resolves
// and address queries) is started, answered and released on this one
// thread. Where the back-end offers a shared connection
// (DNSServiceCreateConnection) all of them cost one descriptor and one
// ProcessResult; with one that offers none, the loop waits on every
// operation's own descriptor together. Either way threads and descriptors do
// not grow with what the network holds. Made by the first worker, ended with
// the last.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/poll.h"
#include "startup/dns_sd.h"

namespace quorvel {

class LoopOperation;

class BrowseLoop {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic

  // The process's loop, made on the first call; null when the system refused
  // its thread or descriptor (noted as a limit). Shared by its workers.
  static std::shared_ptr<BrowseLoop> Acquire();
  // The clock of loops made from now on (tests; {} restores the monotonic one).
  static void SetClockForTests(Clock clock);

  ~BrowseLoop();
  BrowseLoop(const BrowseLoop&) = delete;
  BrowseLoop& operator=(const BrowseLoop&) = delete;

  // Runs task on the loop thread soon, after every task posted before it.
  // Any thread; never blocks.
  void Post(std::function<void()> task);
  // Runs task on the loop thread and returns once it has run (at once when
  // called on the loop thread).
  void Run(const std::function<void()>& task);
  // Makes the loop look at its clock again (tests that move it).
  void Wake() { wake_.Signal(); }
  bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // The rest only on the loop thread.
  using TimerId = std::uint64_t;
  // Runs fn once, ms milliseconds from now; 0 is never a timer's id.
  TimerId After(std::int64_t ms, std::function<void()> fn);
  void Cancel(TimerId& id);
  std::int64_t NowMs() const { return clock_(); }
  // Whether operations share one connection (tests).
  bool Shared() const { return connection_ != nullptr; }

 private:
  friend class LoopOperation;
  explicit BrowseLoop(Clock clock);

  void Body();
  void RunTasks();
  void RunTimers();
  int WaitMs() const;
  void Process(bool* ready, const std::vector<LoopOperation*>& own);
  std::vector<LoopOperation*> OwnDescriptors() const;

  // LoopOperation's side.
  void Begin(LoopOperation* op);
  void End(LoopOperation* op);
  void Refused(LoopOperation* op, DNSServiceErrorType error);
  void RetryRefused();
  // The shared connection failed (its service went away): every operation
  // on it is gone and starts again on a new one.
  void ConnectionLost();

  const Clock clock_;
  platform::WakeHandle wake_;
  mutable std::mutex tasks_lock_;
  std::vector<std::function<void()>> tasks_;
  std::atomic<bool> stopping_{false};

  // The loop thread's alone.
  DNSServiceRef connection_ = nullptr;
  std::set<LoopOperation*> operations_;  // started ones
  std::deque<LoopOperation*> refused_;   // waiting to be asked again, oldest first
  TimerId retry_timer_ = 0;
  TimerId next_timer_ = 0;
  std::multimap<std::int64_t, std::pair<TimerId, std::function<void()>>> timers_;

  std::thread thread_;  // last: started once everything else exists
};

// One DNS-SD operation a worker keeps on the loop. Its start is asked again
// while the back-end refuses it (a second after the first refusal, doubling
// to half a minute; while the back-end refuses, one start a second for the
// whole process), never when it was refused as a bad parameter. Made, used
// and destroyed on the loop thread only; destroying it releases the
// operation, and no reply of it runs afterwards.
class LoopOperation {
 public:
  // Starts the operation: `start` calls the DNS-SD slot with the ref to fill
  // and the flags to pass (the shared connection's, or none).
  using Starter = std::function<DNSServiceErrorType(DNSServiceRef* ref, DNSServiceFlags flags)>;
  LoopOperation(BrowseLoop& loop, Starter start);
  ~LoopOperation();
  LoopOperation(const LoopOperation&) = delete;
  LoopOperation& operator=(const LoopOperation&) = delete;

  bool Running() const { return ref_ != nullptr; }
  // Refused as a bad parameter: it will never run.
  bool GivenUp() const { return given_up_; }

 private:
  friend class BrowseLoop;
  // Asks the back-end; true when it runs now.
  bool TryStart();
  void Drop();  // releases the back-end's operation, if any

  BrowseLoop& loop_;
  const Starter start_;
  DNSServiceRef ref_ = nullptr;
  bool shared_ = false;  // ref_ lives on the loop's connection
  std::uint32_t failures_ = 0;
  std::int64_t retry_at_ms_ = 0;
  bool given_up_ = false;
};

}  // namespace quorvel

#include "browse/browse_loop.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <system_error>

#include "browse/operation_failure.h"
#include "browse/operation_retry.h"
#include "browse/worker_limits.h"
#include "browse/worker_thread.h"
#include "platform/debug_output.h"
#include "platform/tick_count.h"

namespace quorvel {

namespace {

// While the back-end refuses, one start is tried per turn of this length.
constexpr std::int64_t kTurnMs = 1000;
// The longest wait of one pass: a loop with nothing due still looks at its
// clock now and then, which costs nothing worth counting.
constexpr std::int64_t kLongestWaitMs = 3'600'000;

std::mutex loop_lock;
std::weak_ptr<BrowseLoop> process_loop;
BrowseLoop::Clock clock_for_tests;

// Runs a task or timer; what ends one is said and ends nothing else.
void RunReporting(const char* what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("browse loop: ") + what + " ended: " + e.what());
  }
}

}  // namespace

// ---- BrowseLoop ----

std::shared_ptr<BrowseLoop> BrowseLoop::Acquire() {
  std::lock_guard lock(loop_lock);
  if (auto loop = process_loop.lock()) return loop;
  try {
    std::shared_ptr<BrowseLoop> loop(new BrowseLoop(clock_for_tests ? clock_for_tests : &platform::MonotonicMs));
    if (!loop->thread_.joinable()) return nullptr;  // refused, and said so
    process_loop = loop;
    return loop;
  } catch (const std::system_error&) {
    // The wake handle needs a descriptor.
    NoteLimitReached(WorkerLimit::kDescriptors);
    return nullptr;
  }
}

void BrowseLoop::SetClockForTests(Clock clock) {
  std::lock_guard lock(loop_lock);
  clock_for_tests = std::move(clock);
}

BrowseLoop::BrowseLoop(Clock clock) : clock_(std::move(clock)) {
  StartWorkerThread(thread_, "browse loop", [this] { Body(); });
}

BrowseLoop::~BrowseLoop() {
  stopping_.store(true);
  wake_.Signal();
  if (!thread_.joinable()) return;
  // The last worker went from inside a task: the thread cannot wait for itself.
  if (OnLoopThread()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

void BrowseLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.Signal();
}

void BrowseLoop::Run(const std::function<void()>& task) {
  if (OnLoopThread()) return task();
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;
  Post([&] {
    RunReporting("task", task);
    std::lock_guard guard(lock);
    done = true;
    done_signal.notify_one();
  });
  std::unique_lock guard(lock);
  done_signal.wait(guard, [&] { return done; });
}

BrowseLoop::TimerId BrowseLoop::After(std::int64_t ms, std::function<void()> fn) {
  const TimerId id = ++next_timer_;
  timers_.emplace(NowMs() + std::max<std::int64_t>(ms, 0), std::make_pair(id, std::move(fn)));
  return id;
}

void BrowseLoop::Cancel(TimerId& id) {
  if (id == 0) return;
  const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const auto& t) { return t.second.first == id; });
  if (it != timers_.end()) timers_.erase(it);
  id = 0;
}

void BrowseLoop::Body() {
  // A back-end without shared connections gives each operation a descriptor
  // of its own, and the loop waits on all of them.
  if (DNSServiceCreateConnection(&connection_) != kDNSServiceErr_NoError) connection_ = nullptr;
  while (!stopping_.load()) {
    // Timers first: a task posted after the clock moved sees what fell due.
    RunTimers();
    RunTasks();
    if (stopping_.load()) break;
    const std::vector<LoopOperation*> own = OwnDescriptors();
    std::vector<int> fds{wake_.Fd(), connection_ != nullptr ? DNSServiceRefSockFD(connection_) : -1};
    for (const LoopOperation* op : own) fds.push_back(DNSServiceRefSockFD(op->ref_));
    std::unique_ptr<bool[]> ready(new bool[fds.size()]());
    const auto result = platform::WaitReadable(fds.data(), ready.get(), fds.size(), WaitMs());
    if (result == platform::WaitResult::kFailed) {
      // A descriptor the back-end closed under us; it says why when processed.
      platform::OutputDebugString("browse loop: waiting failed");
      std::fill(ready.get(), ready.get() + fds.size(), true);
    }
    if (result == platform::WaitResult::kTimeout) continue;
    if (ready[0]) wake_.Clear();
    Process(ready.get() + 1, own);
  }
  // Every worker has left; what remains is the connection.
  for (LoopOperation* op : std::vector<LoopOperation*>(operations_.begin(), operations_.end())) op->Drop();
  if (connection_ != nullptr) DNSServiceRefDeallocate(connection_);
  connection_ = nullptr;
}

void BrowseLoop::RunTasks() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(tasks_lock_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) RunReporting("task", task);
}

void BrowseLoop::RunTimers() {
  // One at a time: a timer may cancel another that is due as well.
  for (;;) {
    const auto it = timers_.begin();
    if (it == timers_.end() || it->first > NowMs()) return;
    const std::function<void()> fn = std::move(it->second.second);
    timers_.erase(it);
    RunReporting("timer", fn);
  }
}

int BrowseLoop::WaitMs() const {
  {
    std::lock_guard lock(tasks_lock_);
    if (!tasks_.empty()) return 0;
  }
  if (timers_.empty()) return static_cast<int>(kLongestWaitMs);
  const std::int64_t wait = timers_.begin()->first - NowMs();
  return static_cast<int>(std::clamp<std::int64_t>(wait, 0, kLongestWaitMs));
}

std::vector<LoopOperation*> BrowseLoop::OwnDescriptors() const {
  std::vector<LoopOperation*> own;
  for (LoopOperation* op : operations_)
    if (!op->shared_) own.push_back(op);
  return own;
}

void BrowseLoop::Process(bool* ready, const std::vector<LoopOperation*>& own) {
  if (connection_ != nullptr && ready[0] && DNSServiceProcessResult(connection_) != kDNSServiceErr_NoError) {
    ConnectionLost();
  }
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (!ready[i + 1]) continue;
    // A reply processed before may have released it.
    LoopOperation* op = own[i];
    if (operations_.count(op) == 0 || op->shared_ || op->ref_ == nullptr) continue;
    if (DNSServiceProcessResult(op->ref_) != kDNSServiceErr_NoError && operations_.count(op) != 0) {
      op->Drop();
      Refused(op, kDNSServiceErr_Unknown);
    }
  }
}

void BrowseLoop::Begin(LoopOperation* op) {
  // While the back-end refuses, a new operation waits for its turn too.
  if (refused_.empty()) {
    op->TryStart();
    return;
  }
  AddLeftOut(WorkerLimit::kOperations, 1);
  refused_.push_back(op);
}

void BrowseLoop::End(LoopOperation* op) {
  op->Drop();
  if (std::erase(refused_, op) != 0) AddLeftOut(WorkerLimit::kOperations, -1);
}

void BrowseLoop::Refused(LoopOperation* op, DNSServiceErrorType error) {
  ReportOperationFailure(error);
  if (error == kDNSServiceErr_BadParam) {
    op->given_up_ = true;  // a name the back-end will never take
    return;
  }
  ++op->failures_;
  op->retry_at_ms_ = NowMs() + RetryWaitMs(op->failures_);
  // The front-end hears of the failure itself (ReportOperationFailure); the
  // count only says how many wait.
  AddLeftOut(WorkerLimit::kOperations, 1);
  refused_.push_back(op);
  if (retry_timer_ == 0) retry_timer_ = After(kTurnMs, [this] { RetryRefused(); });
}

void BrowseLoop::RetryRefused() {
  retry_timer_ = 0;
  if (connection_ == nullptr && DNSServiceCreateConnection(&connection_) != kDNSServiceErr_NoError) {
    connection_ = nullptr;
  }
  const std::int64_t now = NowMs();
  const auto due =
      std::find_if(refused_.begin(), refused_.end(), [now](LoopOperation* op) { return op->retry_at_ms_ <= now; });
  if (due != refused_.end()) {
    LoopOperation* first = *due;
    refused_.erase(due);
    AddLeftOut(WorkerLimit::kOperations, -1);
    // One start per turn while the back-end refuses; a success opens again.
    if (first->TryStart()) {
      std::deque<LoopOperation*> waiting;
      waiting.swap(refused_);
      AddLeftOut(WorkerLimit::kOperations, -static_cast<std::ptrdiff_t>(waiting.size()));
      while (!waiting.empty()) {
        LoopOperation* op = waiting.front();
        waiting.pop_front();
        if (op->TryStart()) continue;
        refused_.insert(refused_.end(), waiting.begin(), waiting.end());
        AddLeftOut(WorkerLimit::kOperations, static_cast<std::ptrdiff_t>(waiting.size()));
        break;
      }
    }
  }
  if (!refused_.empty() && retry_timer_ == 0) retry_timer_ = After(kTurnMs, [this] { RetryRefused(); });
}

void BrowseLoop::ConnectionLost() {
  platform::OutputDebugString("browse loop: the DNS-SD service closed the shared connection");
  // Releasing the connection releases every operation on it.
  std::vector<LoopOperation*> lost;
  for (LoopOperation* op : operations_) {
    if (!op->shared_) continue;
    op->ref_ = nullptr;
    lost.push_back(op);
  }
  for (LoopOperation* op : lost) operations_.erase(op);
  DNSServiceRefDeallocate(connection_);
  connection_ = nullptr;
  for (LoopOperation* op : lost) {
    op->failures_ = 0;
    Refused(op, kDNSServiceErr_Unknown);
  }
}

// ---- LoopOperation ----

LoopOperation::LoopOperation(BrowseLoop& loop, Starter start) : loop_(loop), start_(std::move(start)) {
  loop_.Begin(this);
}

LoopOperation::~LoopOperation() { loop_.End(this); }

bool LoopOperation::TryStart() {
  const bool share = loop_.connection_ != nullptr;
  DNSServiceRef ref = share ? loop_.connection_ : nullptr;
  const DNSServiceErrorType error = start_(&ref, share ? kDNSServiceFlagsShareConnection : 0);
  if (error != kDNSServiceErr_NoError) {
    loop_.Refused(this, error);
    return false;
  }
  ref_ = ref;
  shared_ = share;
  failures_ = 0;
  loop_.operations_.insert(this);
  return true;
}

void LoopOperation::Drop() {
  loop_.operations_.erase(this);
  if (ref_ != nullptr) DNSServiceRefDeallocate(ref_);
  ref_ = nullptr;
}

}  // namespace quorvel

#include "mdnsbackend/mdns_instance.h"

#include <chrono>
#include <utility>

#include "mdnsbackend/mdns_stack.h"

namespace quorvel {

std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TmDNS::TmDNS() = default;

TmDNS::~TmDNS() = default;

void TmDNS::Queue(std::function<void()> reply) {
  std::lock_guard lock(fQueueLock);
  fReplies.push_back(std::move(reply));
  fReady.Signal();
}

std::int32_t TmDNS::ProcessResults() {
  std::unique_lock lock(fCritical);
  if (fReleased) return 0;
  ++fDelivering;
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard queue(fQueueLock);
    batch.swap(fReplies);
    fReady.Clear();
  }
  for (auto& reply : batch) {
    if (fReleased) break;  // released by an earlier reply of this batch
    reply();
  }
  if (!fReleased) AfterReplies();
  --fDelivering;
  const bool free_now = fReleased && fDelivering == 0;
  lock.unlock();
  if (free_now) delete this;
  return 0;
}

void TmDNS::Release(TmDNS* op) {
  if (op == nullptr) return;
  bool deferred = false;
  bool had_stack = false;
  {
    std::lock_guard lock(op->fCritical);
    if (op->fReleased) return;
    op->fReleased = true;
    had_stack = op->fStack != nullptr;
    // After this the stack queues nothing more for the operation.
    if (had_stack) op->fStack->Stop(op);
    // Inside one of its own replies: ProcessResults frees it on the way out.
    deferred = op->fDelivering > 0;
  }
  if (!deferred) delete op;
  if (had_stack) MdnsStack::Release();
}

}  // namespace quorvel

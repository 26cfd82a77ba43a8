#include "dnssd/queued_operation.h"

#include <algorithm>
#include <exception>

#include "dnssd/start_failure.h"

namespace quorvel {

// What an operation shares with the connection it joined: the lock replies
// run under, the queue and the descriptor.
struct QueuedOperation::Shared {
  // Held while replies run, so that a release from another thread waits for
  // them; recursive, so that a reply can release its own operation.
  std::recursive_mutex critical;
  int delivering = 0;  // ProcessResults calls in progress
  // Released while replies ran: freed when the last ProcessResults returns.
  std::vector<std::pair<QueuedOperation*, std::function<void()>>> deferred;

  std::mutex queue_lock;  // a back-end's thread queues, the caller's thread takes
  std::vector<Reply> replies;
  platform::WakeHandle ready;
};

QueuedOperation::QueuedOperation() = default;

QueuedOperation::~QueuedOperation() = default;

void QueuedOperation::Open(QueuedOperation* connection) {
  if (connection == nullptr) {
    shared_ = std::make_shared<Shared>();
    return;
  }
  shared_ = connection->shared_;
  joined_ = connection;
  std::lock_guard lock(shared_->critical);
  connection->members_.push_back(this);
}

int QueuedOperation::socket() const { return shared_ ? shared_->ready.Fd() : -1; }

DNSServiceErrorType QueuedOperation::CreateConnection(DNSServiceRef* ref) {
  if (ref == nullptr) return kDNSServiceErr_BadParam;
  try {
    auto connection = std::make_unique<QueuedOperation>();
    connection->connection_ = true;
    connection->Open();
    *ref = connection.release()->AsRef();
  } catch (const std::exception& e) {
    // No descriptor to be had: the open-file limit.
    return StartFailed("a shared connection", e);
  }
  return kDNSServiceErr_NoError;
}

void QueuedOperation::Queue(std::function<void()> reply) {
  std::lock_guard lock(shared_->queue_lock);
  // The descriptor stays readable until the queue is taken: one signal will do.
  if (shared_->replies.empty()) shared_->ready.Signal();
  shared_->replies.push_back(Reply{this, std::move(reply)});
}

DNSServiceErrorType QueuedOperation::ProcessResults() {
  if (joined_ != nullptr || !shared_) return kDNSServiceErr_BadParam;
  const std::shared_ptr<Shared> shared = shared_;  // this may be freed on the way out
  std::unique_lock lock(shared->critical);
  if (released_) return kDNSServiceErr_NoError;
  ++shared->delivering;
  std::vector<Reply> batch;
  {
    std::lock_guard queue(shared->queue_lock);
    batch.swap(shared->replies);
    shared->ready.Clear();
  }
  RunBatch(batch);
  std::vector<std::pair<QueuedOperation*, std::function<void()>>> released;
  if (--shared->delivering == 0) released.swap(shared->deferred);
  lock.unlock();
  for (auto& [op, after] : released) Free(op, std::move(after));
  return kDNSServiceErr_NoError;
}

void QueuedOperation::RunBatch(std::vector<Reply>& batch) {
  std::vector<QueuedOperation*> answered;
  for (Reply& reply : batch) {
    if (released_) return;                 // released by an earlier reply of this batch
    if (reply.owner->released_) continue;  // likewise, an operation on the connection
    reply.run();
    if (std::find(answered.rbegin(), answered.rend(), reply.owner) == answered.rend()) answered.push_back(reply.owner);
  }
  if (!connection_ && std::find(answered.begin(), answered.end(), this) == answered.end()) answered.push_back(this);
  for (QueuedOperation* op : answered) {
    if (released_) return;
    if (!op->released_) op->AfterReplies();
  }
}

std::function<void()> QueuedOperation::Detach() {
  released_ = true;
  if (joined_ != nullptr && !joined_->released_) std::erase(joined_->members_, this);
  return Leave();
}

void QueuedOperation::Release(QueuedOperation* op) {
  if (op == nullptr) return;
  if (!op->shared_) {
    // Never opened: nothing can be queued for it or running.
    Free(op, op->Detach());
    return;
  }
  const std::shared_ptr<Shared> shared = op->shared_;
  std::vector<std::pair<QueuedOperation*, std::function<void()>>> now;
  {
    std::lock_guard lock(shared->critical);
    if (op->released_) return;
    std::vector<QueuedOperation*> going{op};
    going.insert(going.end(), op->members_.begin(), op->members_.end());
    for (QueuedOperation* member : going) {
      auto after = member->Detach();
      // Inside a reply of this descriptor: ProcessResults frees it on the way out.
      (shared->delivering > 0 ? shared->deferred : now).emplace_back(member, std::move(after));
    }
    std::lock_guard queue(shared->queue_lock);
    std::erase_if(shared->replies, [](const Reply& reply) { return reply.owner->released_; });
  }
  for (auto& [member, after] : now) Free(member, std::move(after));
}

void QueuedOperation::Free(QueuedOperation* op, std::function<void()> after) {
  delete op;
  if (after) after();
}

std::int32_t QUORVEL_DNSSD_API QueuedServiceRefSockFD(DNSServiceRef sdRef) {
  return sdRef != nullptr ? QueuedOperation::FromRef(sdRef)->socket() : -1;
}

DNSServiceErrorType QUORVEL_DNSSD_API QueuedServiceProcessResult(DNSServiceRef sdRef) {
  return sdRef != nullptr ? QueuedOperation::FromRef(sdRef)->ProcessResults() : kDNSServiceErr_BadParam;
}

void QUORVEL_DNSSD_API QueuedServiceRefDeallocate(DNSServiceRef sdRef) {
  QueuedOperation::Release(QueuedOperation::FromRef(sdRef));
}

bool JoinsConnection(const DNSServiceRef* sdRef, DNSServiceFlags flags, QueuedOperation*& connection) {
  connection = nullptr;
  if ((flags & kDNSServiceFlagsShareConnection) == 0) return true;
  if (sdRef == nullptr || *sdRef == nullptr) return false;
  connection = QueuedOperation::FromRef(*sdRef);
  return connection->IsConnection();
}

}  // namespace quorvel

#include "avahibackend/avahi_operation.h"

#include <utility>

#include "avahibackend/avahi_connection.h"
#include "avahibackend/avahi_errors.h"

namespace quorvel::avahi {

Operation::Operation() = default;

Operation::~Operation() = default;

void Operation::Queue(std::function<void()> reply) {
  std::lock_guard lock(queue_lock_);
  replies_.push_back(std::move(reply));
  ready_.Signal();
}

std::int32_t Operation::ProcessResults() {
  std::unique_lock lock(critical_);
  if (released_) return 0;
  ++delivering_;
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard queue(queue_lock_);
    batch.swap(replies_);
    ready_.Clear();
  }
  for (auto& reply : batch) {
    if (released_) break;  // released by an earlier reply of this batch
    reply();
  }
  --delivering_;
  const bool free_now = released_ && delivering_ == 0;
  lock.unlock();
  if (free_now) delete this;
  return 0;
}

DNSServiceErrorType Operation::Start(Operation* op, DNSServiceRef* ref) {
  DNSServiceErrorType error = kDNSServiceErr_NoError;
  Connection* connection = Connection::Acquire(error);
  if (connection == nullptr) {
    delete op;
    return error;
  }
  int avahi_error = 0;
  {
    std::lock_guard lock(op->critical_);
    op->connection_ = connection;
    connection->Locked([&] { avahi_error = connection->Join(op); });
  }
  if (avahi_error != 0) {
    Release(op);
    return ToDnsSdError(avahi_error);
  }
  *ref = op->AsRef();
  return kDNSServiceErr_NoError;
}

void Operation::Release(Operation* op) {
  if (op == nullptr) return;
  bool deferred = false;
  bool joined = false;
  {
    std::lock_guard lock(op->critical_);
    if (op->released_) return;
    op->released_ = true;
    joined = op->connection_ != nullptr;
    // After this the loop queues nothing more for the operation.
    if (joined) op->connection_->Locked([op] { op->connection_->Leave(op); });
    // Inside one of its own replies: ProcessResults frees it on the way out.
    deferred = op->delivering_ > 0;
  }
  if (!deferred) delete op;
  if (joined) Connection::Release();
}

}  // namespace quorvel::avahi

/*
 * Puts an operation on the process's connection and takes it off again. Start opens the reply
 * queue, acquires the connection and joins it under its lock, in that order, and writes *ref only
 * on success.
 */
#include "avahibackend/avahi_operation.h"

#include <exception>

#include "avahibackend/avahi_connection.h"
#include "avahibackend/avahi_errors.h"
#include "dnssd/start_failure.h"

namespace quorvel::avahi {

Operation::Operation() = default;

Operation::~Operation() = default;

DNSServiceErrorType Operation::Start(Operation* op, QueuedOperation* joins, DNSServiceRef* ref) {
  try {
    op->Open(joins);
  } catch (const std::exception& e) {
    delete op;
    return StartFailed("an operation of avahi's client library", e);  // no descriptor: the open-file limit
  }
  DNSServiceErrorType error = kDNSServiceErr_NoError;
  Connection* connection = Connection::Acquire(error);
  if (connection == nullptr) {
    Release(op);
    return error;
  }
  int avahi_error = 0;
  // Set before Join, so that Leave can also clean up after a refused join; with a null connection_
  // it does nothing.
  op->connection_ = connection;
  connection->Locked([&] { avahi_error = connection->Join(op); });
  if (avahi_error != 0) {
    Release(op);
    return ToDnsSdError(avahi_error);
  }
  *ref = op->AsRef();
  return kDNSServiceErr_NoError;
}

std::function<void()> Operation::Leave() {
  if (connection_ == nullptr) return {};
  // After this the loop queues nothing more for the operation.
  connection_->Locked([this] { connection_->Leave(this); });
  return [] { Connection::Release(); };
}

}  // namespace quorvel::avahi

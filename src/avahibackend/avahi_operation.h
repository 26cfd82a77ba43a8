// One operation of the avahi back-end (its DNSServiceRef): a browse,
// resolve, record query or registration. The process's one connection
// (avahi_connection.h) runs the daemon's callbacks on its loop thread, where
// the operation only queues replies (queued_operation.h); the caller's
// thread runs them, so no reply ever runs on the loop thread or under the
// loop's lock.
#pragma once

#include <functional>

#include "avahibackend/operation_hooks.h"
#include "dnssd/dns_sd_interface.h"
#include "dnssd/queued_operation.h"

namespace quorvel::avahi {

class Connection;

class Operation : public QueuedOperation, public OperationHooks {
 public:
  Operation();
  ~Operation() override;

  // Starts the operation on the process's connection and hands it to *ref;
  // on failure the operation is released and the error returned. `joins`
  // is the shared connection it joins, or none.
  static DNSServiceErrorType Start(Operation* op, QueuedOperation* joins, DNSServiceRef* ref);

  static Operation* FromRef(DNSServiceRef ref) { return static_cast<Operation*>(QueuedOperation::FromRef(ref)); }

 protected:
  // Leaves the connection; it is given up once the operation is freed.
  std::function<void()> Leave() override;

 private:
  Connection* connection_ = nullptr;
};

}  // namespace quorvel::avahi

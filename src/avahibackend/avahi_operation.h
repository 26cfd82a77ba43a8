// One operation of the avahi back-end (its DNSServiceRef): a browse,
// resolve, record query or registration. The process's one connection
// (avahi_connection.h) runs the daemon's callbacks on its loop thread, where
// the operation only queues replies (queued_operation.h); the caller's
// thread runs them, so no reply ever runs on the loop thread or under the
// loop's lock.
#pragma once

#include <functional>

#include "avahibackend/browsed_items.h"
#include "dnssd/dns_sd_interface.h"
#include "dnssd/queued_operation.h"

namespace quorvel::avahi {

class Browser;
class Connection;

class Operation : public QueuedOperation {
 public:
  Operation();
  ~Operation() override;

  // Starts the operation on the process's connection and hands it to *ref;
  // on failure the operation is released and the error returned. `joins`
  // is the shared connection it joins, or none.
  static DNSServiceErrorType Start(Operation* op, QueuedOperation* joins, DNSServiceRef* ref);

  static Operation* FromRef(DNSServiceRef ref) { return static_cast<Operation*>(QueuedOperation::FromRef(ref)); }

  // The connection's hooks. They run with the loop lock held, on the loop
  // thread or on the thread that starts or releases an operation, and do
  // nothing but ask the daemon and queue replies.
  // Asks the daemon for what the operation needs; an avahi error code, or 0.
  virtual int Begin(Connection& connection) = 0;
  // Gives back everything it asked the daemon for.
  virtual void End(Connection& connection) = 0;
  // An item of a browser it watches appeared (present) or went away.
  virtual void OnItem(const Browser& /*from*/, const BrowsedItem& /*item*/, bool /*present*/) {}
  // The connection to the daemon was lost (its objects are gone), or the
  // daemon reached the given client state.
  virtual void OnConnectionLost() {}
  virtual void OnClientState(int /*state*/) {}

 protected:
  // Leaves the connection; it is given up once the operation is freed.
  std::function<void()> Leave() override;

 private:
  Connection* connection_ = nullptr;
};

}  // namespace quorvel::avahi
